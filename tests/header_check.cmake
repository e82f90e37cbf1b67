# Every header compiles on its own: one generated source per header that
# includes only that header. Core headers are compiled with the core
# libraries' settings only (no toolkit on the include path), GUI headers with
# the program's. The test `headers_compile_alone` builds them; the test
# `layers` checks that includes run the right way (scripts/check_layers.py).
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME layers COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py
                               ${CMAKE_SOURCE_DIR})
endif()

set(PX_HEADER_DIR ${CMAKE_BINARY_DIR}/header_check)
function(px_header_sources out)
  set(srcs)
  foreach(pattern ${ARGN})
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${pattern})
    foreach(h ${headers})
      string(MAKE_C_IDENTIFIER ${h} id)
      set(src ${PX_HEADER_DIR}/${id}.cpp)
      if(NOT EXISTS ${src})
        file(WRITE ${src} "#include \"${h}\"\n")
      endif()
      list(APPEND srcs ${src})
    endforeach()
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

set(PX_CHECK_TARGETS)
px_header_sources(core_srcs protocol/*.h net/*.h firmware/*.h wol/*.h shares/core/*.h wizard/model/*.h
  pages/*.h text/*.h detail_rows/*.h list/*.h)
if(core_srcs)
  add_library(header_check_core OBJECT EXCLUDE_FROM_ALL ${core_srcs})
  target_include_directories(header_check_core PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(header_check_core PRIVATE OpenSSL::SSL OpenSSL::Crypto)
  list(APPEND PX_CHECK_TARGETS header_check_core)
endif()
if(TARGET pelnix_gui)
  px_header_sources(gui_srcs ui/*.h app/*.h details/*.h config/*.h firmware/ui/*.h net/ui/*.h
    wizard/*.h wol/ui/*.h shares/*.h)
  add_library(header_check_gui OBJECT EXCLUDE_FROM_ALL ${gui_srcs})
  target_link_libraries(header_check_gui PRIVATE pelnix_gui)
  list(APPEND PX_CHECK_TARGETS header_check_gui)
endif()
if(PX_CHECK_TARGETS)
  add_custom_target(header_check DEPENDS ${PX_CHECK_TARGETS})
  add_test(NAME headers_compile_alone
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target header_check)
endif()
