find_package(EXPAT REQUIRED)
target_link_libraries(pelnix_net PUBLIC OpenSSL::SSL OpenSSL::Crypto pelnix_protocol
                      PRIVATE EXPAT::EXPAT)
