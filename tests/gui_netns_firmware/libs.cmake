target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
