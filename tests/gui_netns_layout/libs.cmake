# The same suite at twice the scale, on a display of the matching size.
target_link_libraries(${name} PRIVATE pelnix_wol)
add_test(NAME ${name}_scale2
  COMMAND ${CMAKE_SOURCE_DIR}/tools/testnet.sh run --lans ${testnet_lans} --
          ${CMAKE_SOURCE_DIR}/scripts/run-under-xvfb.sh $<TARGET_FILE:${name}>
  WORKING_DIRECTORY ${PELNIX_INSTALL_DIR})
set_tests_properties(${name}_scale2 PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE
  ENVIRONMENT "GDK_SCALE=2;PELNIX_XVFB_SCREEN=2560x1600x24")
