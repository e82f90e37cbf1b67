target_link_libraries(${name} PRIVATE pelnix_protocol)
