target_link_libraries(${name} PRIVATE pelnix_protocol)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/netns_discovery)
