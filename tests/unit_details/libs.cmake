# The detail rows are plain code: built straight from their source so these
# tests need neither wxWidgets nor a display.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/config/detail_rows.cpp)
target_link_libraries(${name} PRIVATE pelnix_protocol)
