# The search of pelnix-cli, compiled in as the CLI's tests do.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cli/cli_common.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
