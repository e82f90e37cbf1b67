target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cli/cli_common.cpp
  ${CMAKE_SOURCE_DIR}/cli/doctor_checks.cpp ${CMAKE_SOURCE_DIR}/cli/credentials.cpp)
target_link_libraries(${name} PRIVATE pelnix_protocol nlohmann_json::nlohmann_json)
