# A server on LAN 3, behind a router; the desktop notifications go to a
# stand-in service (tools/notify_service.py) on a private session bus.
set(testnet_lans 3)
set(testnet_wrapper /usr/bin/dbus-run-session --)
