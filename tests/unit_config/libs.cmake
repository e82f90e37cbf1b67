target_link_libraries(${name} PRIVATE pelnix_config_model pelnix_pages)
