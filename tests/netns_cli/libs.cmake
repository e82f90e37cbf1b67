target_link_libraries(${name} PRIVATE pelnix_protocol)
# The tests run the program itself.
add_dependencies(${name} pelnix-cli)
