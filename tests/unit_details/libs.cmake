# The detail rows are plain code: these tests need neither wxWidgets nor a display.
target_link_libraries(${name} PRIVATE pelnix_detail_rows)
