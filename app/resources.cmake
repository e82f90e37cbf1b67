# Assembles the installation folder's res/ beside the program:
#   res/Vide_Vid.xrc          merged from the fragments res/xrc/*.xrc
#   res/img/, res/4.0/, res/GeneralPelnix.png, res/Pelnix.ini   copied
#   res/Lang/<lang>/<domain>.mo                                  compiled from res/Lang/<lang>/*.po
# and offers the target `pot`, which extracts every user-visible text of the
# sources and layouts into the templates res/Lang/Pelnix.pot and
# res/Lang/Rori_VED.pot (in the source tree).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(MSGFMT_EXECUTABLE msgfmt)
find_program(XGETTEXT_EXECUTABLE xgettext)
find_program(WXRC_EXECUTABLE NAMES wxrc wxrc-3.2)

set(PX_RES_SRC ${CMAKE_SOURCE_DIR}/res)
set(PX_RES_OUT ${PELNIX_INSTALL_DIR}/res)
set(PX_RES_OUTPUTS)

# ---- layouts ------------------------------------------------------------------
file(GLOB PX_XRC_FRAGMENTS CONFIGURE_DEPENDS ${PX_RES_SRC}/xrc/*.xrc)
list(SORT PX_XRC_FRAGMENTS)
if(PX_XRC_FRAGMENTS)
  add_custom_command(
    OUTPUT ${PX_RES_OUT}/Vide_Vid.xrc
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/merge_xrc.py
            -o ${PX_RES_OUT}/Vide_Vid.xrc ${PX_XRC_FRAGMENTS}
    DEPENDS ${PX_XRC_FRAGMENTS} ${CMAKE_SOURCE_DIR}/scripts/merge_xrc.py
    COMMENT "Merging layouts into res/Vide_Vid.xrc"
    VERBATIM)
  list(APPEND PX_RES_OUTPUTS ${PX_RES_OUT}/Vide_Vid.xrc)
endif()

# ---- files copied as they are ---------------------------------------------------
file(GLOB_RECURSE PX_RES_FILES CONFIGURE_DEPENDS
  RELATIVE ${PX_RES_SRC}
  ${PX_RES_SRC}/img/*
  ${PX_RES_SRC}/4.0/*)
foreach(extra GeneralPelnix.png Pelnix.ini)
  if(EXISTS ${PX_RES_SRC}/${extra})
    list(APPEND PX_RES_FILES ${extra})
  endif()
endforeach()
foreach(rel ${PX_RES_FILES})
  if(rel MATCHES "README")
    continue()
  endif()
  add_custom_command(
    OUTPUT ${PX_RES_OUT}/${rel}
    COMMAND ${CMAKE_COMMAND} -E copy ${PX_RES_SRC}/${rel} ${PX_RES_OUT}/${rel}
    DEPENDS ${PX_RES_SRC}/${rel}
    VERBATIM)
  list(APPEND PX_RES_OUTPUTS ${PX_RES_OUT}/${rel})
endforeach()

# ---- message catalogues --------------------------------------------------------
file(GLOB PX_PO_FILES CONFIGURE_DEPENDS ${PX_RES_SRC}/Lang/*/*.po)
if(PX_PO_FILES AND MSGFMT_EXECUTABLE)
  foreach(po ${PX_PO_FILES})
    get_filename_component(domain ${po} NAME_WE)
    get_filename_component(langdir ${po} DIRECTORY)
    get_filename_component(lang ${langdir} NAME)
    set(mo ${PX_RES_OUT}/Lang/${lang}/${domain}.mo)
    add_custom_command(
      OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PX_RES_OUT}/Lang/${lang}
      COMMAND ${MSGFMT_EXECUTABLE} --check -o ${mo} ${po}
      DEPENDS ${po}
      COMMENT "Compiling ${lang}/${domain}.mo"
      VERBATIM)
    list(APPEND PX_RES_OUTPUTS ${mo})
  endforeach()
elseif(PX_PO_FILES)
  message(WARNING "msgfmt not found: the program is built without translations")
endif()

add_custom_target(pelnix_resources ALL DEPENDS ${PX_RES_OUTPUTS})
if(TARGET Pelnix)
  add_dependencies(Pelnix pelnix_resources)
endif()

# ---- message templates (`cmake --build <dir> --target pot`) ---------------------
# Pelnix: the application shell (app/), the shared dialog parts (ui/) and every
# layout; Rori_VED: the dialogs the engine's operations open (details/,
# config/, firmware/ and firmware/ui/, net/ui/, wizard/ with the step list of
# wizard/model/, wol/ui/, shares/).
if(XGETTEXT_EXECUTABLE AND WXRC_EXECUTABLE)
  set(PX_XGETTEXT_ARGS --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ --keyword=PX_TEXT --keyword=wxTRANSLATE
      --keyword=wxPLURAL:1,2 --keyword=wxGETTEXT_IN_CONTEXT:1c,2 --add-comments=TRANSLATORS
      --package-name=Pelnix --msgid-bugs-address=https://www.pelnix.net/support/ --sort-by-file)
  set(PX_POT_DIR ${CMAKE_BINARY_DIR}/pot)
  add_custom_target(pot
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PX_POT_DIR}
    COMMAND ${CMAKE_COMMAND}
            -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DWORK_DIR=${PX_POT_DIR}
            -DXGETTEXT=${XGETTEXT_EXECUTABLE} -DWXRC=${WXRC_EXECUTABLE}
            "-DXGETTEXT_ARGS=${PX_XGETTEXT_ARGS}"
            -P ${CMAKE_SOURCE_DIR}/scripts/make_pot.cmake
    COMMENT "Extracting message templates into res/Lang/"
    VERBATIM)
endif()

# Brings every translation up to date with its template after `pot`
# (`cmake --build <dir> --target update-po`); new texts arrive untranslated.
find_program(MSGMERGE_EXECUTABLE msgmerge)
if(MSGMERGE_EXECUTABLE AND PX_PO_FILES)
  set(PX_MERGE_COMMANDS)
  foreach(po ${PX_PO_FILES})
    get_filename_component(domain ${po} NAME_WE)
    list(APPEND PX_MERGE_COMMANDS
      COMMAND ${MSGMERGE_EXECUTABLE} --quiet --update --backup=none --no-fuzzy-matching
              ${po} ${PX_RES_SRC}/Lang/${domain}.pot)
  endforeach()
  add_custom_target(update-po ${PX_MERGE_COMMANDS}
    COMMENT "Merging res/Lang/*.pot into the translations"
    VERBATIM)
endif()
