# The update core's handling of addresses, archives, name lookups and the
# catalogue lock. No display and no network beyond loopback.
target_link_libraries(${name} PRIVATE pelnix_firmware pelnix_net)
