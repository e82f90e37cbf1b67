# Writes res/Lang/Pelnix.pot and res/Lang/Rori_VED.pot (run by the build
# target `pot`). Variables: SOURCE_DIR, WORK_DIR, XGETTEXT, WXRC, XGETTEXT_ARGS.
cmake_minimum_required(VERSION 3.18)

# Texts of the layouts, as C++ for xgettext.
# Relative names keep the template's references free of this machine's paths.
file(GLOB xrc_fragments RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/res/xrc/*.xrc)
list(SORT xrc_fragments)
set(xrc_strings ${WORK_DIR}/layout_strings.cpp)
if(xrc_fragments)
  execute_process(
    COMMAND ${WXRC} --gettext --output=${xrc_strings} ${xrc_fragments}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wxrc --gettext failed")
  endif()
else()
  file(WRITE ${xrc_strings} "")
endif()

function(sources_of out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB found ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(extract domain)
  set(files ${ARGN})
  set(list_file ${WORK_DIR}/${domain}.files)
  set(content "")
  foreach(f ${files})
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    string(APPEND content "${rel}\n")
  endforeach()
  file(WRITE ${list_file} "${content}")
  execute_process(
    COMMAND ${XGETTEXT} ${XGETTEXT_ARGS} --default-domain=${domain}
            --directory=${SOURCE_DIR} --files-from=${list_file}
            --output=${SOURCE_DIR}/res/Lang/${domain}.pot
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "xgettext failed for ${domain}")
  endif()
  message(STATUS "res/Lang/${domain}.pot written")
endfunction()

file(MAKE_DIRECTORY ${SOURCE_DIR}/res/Lang)
sources_of(app_files app ui text list)
extract(Pelnix ${app_files} ${xrc_strings})
sources_of(engine_files details detail_rows config config/model pages firmware firmware/ui net/ui wizard wizard/model wol/ui shares)
# The one core file whose texts the feature dialogs show.
list(APPEND engine_files ${SOURCE_DIR}/protocol/result_text.cpp)
if(engine_files)
  extract(Rori_VED ${engine_files})
else()
  file(WRITE ${SOURCE_DIR}/res/Lang/Rori_VED.pot "")
endif()
