target_link_libraries(${name} PRIVATE pelnix_protocol)
# The pelnix-cli runner of the command-line tests.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/netns_cli/cli_runner.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/netns_cli)
add_dependencies(${name} pelnix-cli)
# A server on LAN 3, behind a router.
set(testnet_lans 3)
