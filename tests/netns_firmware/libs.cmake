target_link_libraries(${name} PRIVATE pelnix_firmware)
target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
