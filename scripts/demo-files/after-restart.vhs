# The MPC was restarted; the maker has published newer versions meanwhile.
wait info "2 update(s) ready" 60
wait hub "Update 1.2.3 available"
show
press updateall
wait info "2 plugin(s) installed." 300
press updatehub
wait hub "Updated: restart the MPC" 120
select 3
# The hub serves a new selection in its next idle pass.
sleep 1
wait status "Installed 1.0.0"
press uninstall
wait info ~"Touch UNINSTALL again"
press uninstall
wait info ~"removed." 60
show
quit
