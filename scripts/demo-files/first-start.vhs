# First start on a fresh drive: the hub asks to accept its terms.
wait info2 "touch I ACCEPT (step 1)." 30
show
press accept
wait info "Thank you."
press check
wait info "Checked: everything up to date" 30
press updateall
wait info "25 plugin(s) installed." 300
wait restart "RESTART YOUR MPC NOW"
show
quit
