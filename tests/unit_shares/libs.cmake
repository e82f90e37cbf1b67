target_link_libraries(${name} PRIVATE pelnix_shares_core)
