# Installation tree (`cmake --install`) and Debian package (`cpack`).
#
#   /usr/bin/pelnix                      launcher: starts the program in its folder
#   /usr/lib/pelnix/Pelnix               the program; /usr/lib/pelnix is its
#   /usr/lib/pelnix/res -> ../../share/pelnix/res   installation folder
#   /usr/share/pelnix/res/               layouts, catalogues, images, default Pelnix.ini,
#                                        and the marker `system-install`
#   /usr/share/applications, metainfo, icons/hicolor, man/man1, doc/pelnix
#
# Included from the top-level CMakeLists.txt after the program's targets.
if(NOT TARGET Pelnix)
  return()
endif()

set(PELNIX_PKG_NAME pelnix)
set(PELNIX_APP_ID net.pelnix.Pelnix)
set(PELNIX_MAINTAINER "Pelnix Developers <packaging@pelnix.net>")
set(PELNIX_DEB_RELEASE 1)
set(PELNIX_DEB_VERSION ${PROJECT_VERSION}-${PELNIX_DEB_RELEASE})
set(PELNIX_PROGRAM_DIR lib/${PELNIX_PKG_NAME})      # relative to the prefix
set(PELNIX_DATA_DIR share/${PELNIX_PKG_NAME})
set(PELNIX_DOC_DIR share/doc/${PELNIX_PKG_NAME})
set(PELNIX_PKG_SRC ${CMAKE_SOURCE_DIR}/packaging)
set(PELNIX_PKG_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PELNIX_PKG_OUT})

# Dates: SOURCE_DATE_EPOCH when set (reproducible builds), else today.
string(TIMESTAMP PELNIX_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP PELNIX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# ---- the program and its resources --------------------------------------------------------
set(PELNIX_LAUNCHER_TO_PROGRAM ../${PELNIX_PROGRAM_DIR})
configure_file(${PELNIX_PKG_SRC}/pelnix.sh.in ${PELNIX_PKG_OUT}/pelnix @ONLY)
install(PROGRAMS ${PELNIX_PKG_OUT}/pelnix DESTINATION bin)
install(TARGETS Pelnix RUNTIME DESTINATION ${PELNIX_PROGRAM_DIR})
# Relocations read-only and bound at start, as Debian links its programs.
target_link_options(Pelnix PRIVATE -Wl,-z,relro -Wl,-z,now)
# The program looks for res/ in its working directory; the data lives in share/.
file(MAKE_DIRECTORY ${PELNIX_PKG_OUT}/link)
file(CREATE_LINK ../../${PELNIX_DATA_DIR}/res ${PELNIX_PKG_OUT}/link/res SYMBOLIC)
install(FILES ${PELNIX_PKG_OUT}/link/res DESTINATION ${PELNIX_PROGRAM_DIR})

# Taken from the sources and the build's own products only: a run of the
# build's copy writes WOL.ini and settings into bin/res, which must not ship.
set(PX_RES_DEST ${PELNIX_DATA_DIR}/res)
install(FILES ${PELNIX_INSTALL_DIR}/res/Vide_Vid.xrc ${CMAKE_SOURCE_DIR}/res/Pelnix.ini
              ${CMAKE_SOURCE_DIR}/res/GeneralPelnix.png ${PELNIX_PKG_SRC}/system-install
        DESTINATION ${PX_RES_DEST})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/res/img ${CMAKE_SOURCE_DIR}/res/4.0
        DESTINATION ${PX_RES_DEST}
        PATTERN "README*" EXCLUDE)
install(DIRECTORY ${PELNIX_INSTALL_DIR}/res/Lang DESTINATION ${PX_RES_DEST}
        FILES_MATCHING PATTERN "*.mo")

# ---- desktop integration ---------------------------------------------------------------------
install(FILES ${PELNIX_PKG_SRC}/${PELNIX_APP_ID}.desktop DESTINATION share/applications)
configure_file(${PELNIX_PKG_SRC}/${PELNIX_APP_ID}.metainfo.xml.in
               ${PELNIX_PKG_OUT}/${PELNIX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PELNIX_PKG_OUT}/${PELNIX_APP_ID}.metainfo.xml DESTINATION share/metainfo)

set(PX_ICON_SIZES 16 22 24 32 48 64 128 256)  # scripts/make_artwork.py ICON_SIZES
set(PX_ICONS)
foreach(size ${PX_ICON_SIZES})
  list(APPEND PX_ICONS ${PELNIX_PKG_OUT}/icons/hicolor/${size}x${size}/apps/pelnix.png)
endforeach()
add_custom_command(
  OUTPUT ${PX_ICONS}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make_artwork.py
          --icons ${PELNIX_PKG_OUT}/icons --icon-name pelnix
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_artwork.py
  COMMENT "Drawing the desktop icon"
  VERBATIM)

# ---- documentation: manual pages and the Debian changelog, compressed ------------------------
find_program(GZIP_EXECUTABLE gzip REQUIRED)
configure_file(${PELNIX_PKG_SRC}/changelog.Debian.in ${PELNIX_PKG_OUT}/changelog.Debian @ONLY)
set(PX_DOC_OUTPUTS ${PX_ICONS})
foreach(pair "pelnix.1|${PELNIX_PKG_SRC}/pelnix.1" "changelog.Debian|${PELNIX_PKG_OUT}/changelog.Debian")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  add_custom_command(
    OUTPUT ${PELNIX_PKG_OUT}/gz/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELNIX_PKG_OUT}/gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PELNIX_PKG_OUT}/gz/${name}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${PELNIX_PKG_OUT}/gz/${name}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND PX_DOC_OUTPUTS ${PELNIX_PKG_OUT}/gz/${name}.gz)
endforeach()
install(FILES ${PELNIX_PKG_OUT}/gz/pelnix.1.gz DESTINATION share/man/man1)
install(FILES ${PELNIX_PKG_OUT}/gz/changelog.Debian.gz ${PELNIX_PKG_SRC}/copyright
        DESTINATION ${PELNIX_DOC_DIR})
install(DIRECTORY ${PELNIX_PKG_OUT}/icons/ DESTINATION share/icons)
add_custom_target(pelnix_package_files ALL DEPENDS ${PX_DOC_OUTPUTS})

# ---- the command-line tool, when this tree has one -------------------------------------------
# Decided at the end of the top-level directory, whatever the order of the
# add_subdirectory() calls.
function(pelnix_install_cli)
  if(NOT TARGET pelnix-cli)
    return()
  endif()
  install(TARGETS pelnix-cli RUNTIME DESTINATION bin)
  # The manual page is written by hand (packaging/pelnix-cli.1): it lists the
  # commands, files, credentials rules and exit statuses, more than --help.
  set(out ${PELNIX_PKG_OUT}/gz/pelnix-cli.1)
  add_custom_command(
    OUTPUT ${out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELNIX_PKG_OUT}/gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PELNIX_PKG_SRC}/pelnix-cli.1 ${out}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${out}
    DEPENDS ${PELNIX_PKG_SRC}/pelnix-cli.1
    VERBATIM)
  add_custom_target(pelnix_cli_manpage ALL DEPENDS ${out}.gz)
  install(FILES ${out}.gz DESTINATION share/man/man1)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pelnix_install_cli)

# ---- Debian package ----------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PELNIX_PKG_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelnix Developers")
set(CPACK_PACKAGE_CONTACT "${PELNIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the storage servers on the network and manage them")
# The synopsis comes from the summary; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pelnix finds the storage servers of one product family on the local network
by UDP broadcast and lists them with name, address, model and firmware
version. It shows a server's full status, takes a new server through its
first configuration, changes its name, password, time and network settings,
updates the firmware of several servers at once, wakes remembered servers
with wake-on-LAN and opens their web administration, shares and FTP address.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PELNIX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELNIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.pelnix.net/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's own texts (wizard buttons, stock buttons, standard dialogs) in
# the user's language; the libraries found above are added to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wx3.2-i18n")
# Programs the program starts: ping (address checks), unzip (firmware
# archives), xdg-open (addresses); the share mounting and file manager.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "iputils-ping, unzip, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cifs-utils, nautilus, smbclient")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
