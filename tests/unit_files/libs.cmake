# The program's file layer: the INI reader and writer, the settings and the
# wake-on-LAN store. No display needed.
target_link_libraries(${name} PRIVATE pelnix_protocol pelnix_wol)
