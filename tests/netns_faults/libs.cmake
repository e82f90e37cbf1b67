target_link_libraries(${name} PRIVATE pelnix_firmware pelnix_wizard_model pelnix_config_model pelnix_pages)
target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
# One network: a request that gets no answer is sent on one endpoint only.
set(testnet_lans 1)
