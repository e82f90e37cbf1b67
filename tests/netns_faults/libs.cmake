set(testnet_lans 1)
target_link_libraries(${name} PRIVATE pelnix_wizard_model pelnix_config_model)
