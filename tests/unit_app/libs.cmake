# The application's plain logic lives in the GUI library; these tests use
# only its GUI-free parts and need no display.
if(TARGET pelnix_gui)
  target_link_libraries(${name} PRIVATE pelnix_gui)
else()
  message(WARNING "${name} needs wxWidgets (pelnix_gui); it will not build")
endif()

# Every text of the message templates has its German translation.
find_program(MSGCMP_EXECUTABLE msgcmp)
if(MSGCMP_EXECUTABLE)
  foreach(domain Pelnix Rori_VED)
    if(EXISTS ${CMAKE_SOURCE_DIR}/res/Lang/${domain}.pot)
      add_test(NAME ${name}_translations_de_${domain}
        COMMAND ${MSGCMP_EXECUTABLE} ${CMAKE_SOURCE_DIR}/res/Lang/de_DE/${domain}.po
                ${CMAKE_SOURCE_DIR}/res/Lang/${domain}.pot)
    endif()
  endforeach()
endif()
