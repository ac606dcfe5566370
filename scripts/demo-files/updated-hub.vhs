# The MPC was restarted after the hub's own update: the new hub runs, finds
# itself current and asks for no restart.
wait hub "Vesk Hub 1.2.3" 60
show restart
quit
