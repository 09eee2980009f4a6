# Installing and packaging.
#
# Linux (the SDL build), laid out as Debian lays out its games:
#   <prefix>/lib/tovelmi/tovelmi, seikai01.wav   the program's private folder: the cue is found beside it
#   <prefix>/games/tovelmi                        the command, a relative symbolic link to the program
#   <prefix>/share/applications, icons/hicolor, metainfo, man/man6, doc/tovelmi
# `cpack` in the build folder then makes tovelmi_<version>_<arch>.deb, with the shared-library dependencies
# computed by dpkg-shlibdeps.
#
# Windows (the cross build): the folder to hand out (tovelmi.exe, seikai01.wav, README.txt, LICENSE.txt) at
# the top of the install prefix, and `cpack` zips it as tovelmi-<version>-win32.zip.

# The release that --version, the changelog, the AppStream release and the manual page name.
set(TOVELMI_RELEASE_DATE 2026-12-24)
set(TOVELMI_RELEASE_DATE_RFC2822 "Thu, 24 Dec 2026 00:00:00 +0000")

set(packaging_source ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_build ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_build})
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME tovelmi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tovelmi developers")
set(CPACK_PACKAGE_CONTACT "The Tovelmi developers <tovelmi@users.noreply.github.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/tovelmi/tovelmi")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "times tables drill against the clock")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  configure_file(${packaging_source}/windows/README.txt ${packaging_build}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${packaging_build}/LICENSE.txt COPYONLY)
  install(TARGETS tovelmi RUNTIME DESTINATION .)
  install(FILES ${TOVELMI_CUE_FILE} ${packaging_build}/README.txt ${packaging_build}/LICENSE.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tovelmi-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

# The Linux layout is the SDL program's; other builds (the browser's) have install rules of their own.
if(NOT TOVELMI_SDL OR NOT TARGET tovelmi OR EMSCRIPTEN)
  return()
endif()

include(GNUInstallDirs)
set(TOVELMI_INSTALL_PRIVATE_DIR lib/tovelmi CACHE STRING "Folder of the program and its cue, under the prefix")
set(TOVELMI_INSTALL_COMMAND_DIR games CACHE STRING "Folder of the tovelmi command, under the prefix")

install(TARGETS tovelmi RUNTIME DESTINATION ${TOVELMI_INSTALL_PRIVATE_DIR})
install(FILES ${TOVELMI_CUE_FILE} DESTINATION ${TOVELMI_INSTALL_PRIVATE_DIR})

# The command is a relative link, so the installed tree works under any prefix and DESTDIR; the program
# finds its folder through its own resolved path.
file(RELATIVE_PATH command_target /prefix/${TOVELMI_INSTALL_COMMAND_DIR} /prefix/${TOVELMI_INSTALL_PRIVATE_DIR}/tovelmi)
file(MAKE_DIRECTORY ${packaging_build}/command)
file(CREATE_LINK ${command_target} ${packaging_build}/command/tovelmi SYMBOLIC)
install(FILES ${packaging_build}/command/tovelmi DESTINATION ${TOVELMI_INSTALL_COMMAND_DIR})

install(FILES ${packaging_source}/linux/tovelmi.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${TOVELMI_ICON_SIZES})
  install(FILES ${TOVELMI_ICON_THEME_DIR}/${size}x${size}/apps/tovelmi.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
configure_file(${packaging_source}/linux/io.github.tovelmi.Tovelmi.metainfo.xml.in
               ${packaging_build}/io.github.tovelmi.Tovelmi.metainfo.xml @ONLY)
install(FILES ${packaging_build}/io.github.tovelmi.Tovelmi.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the package's changelog, compressed as Debian keeps them (no name or time stamp in
# the gzip header, so the bytes depend on the text alone).
find_program(TOVELMI_GZIP gzip REQUIRED)
configure_file(${packaging_source}/linux/tovelmi.6.in ${packaging_build}/tovelmi.6 @ONLY)
configure_file(${packaging_source}/linux/changelog.Debian.in ${packaging_build}/changelog @ONLY)
foreach(page tovelmi.6 changelog)
  add_custom_command(
    OUTPUT ${packaging_build}/${page}.gz
    COMMAND ${TOVELMI_GZIP} -9nkf ${packaging_build}/${page}
    DEPENDS ${packaging_build}/${page}
    COMMENT "Compressing ${page}"
    VERBATIM)
endforeach()
add_custom_target(tovelmi_docs ALL DEPENDS ${packaging_build}/tovelmi.6.gz ${packaging_build}/changelog.gz)
install(FILES ${packaging_build}/tovelmi.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${packaging_source}/linux/copyright ${packaging_build}/changelog.gz ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL2_mixer is loaded at run time, only when a song is played: the game itself plays its one wave cue
# without it, and the soundfont serves only such songs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-mixer-2.0-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "timgm6mb-soundfont | fluid-soundfont-gm")
set(CPACK_PACKAGE_DESCRIPTION "Tovelmi shows the 81 problems of the times tables from 1 x 1 to 9 x 9 in a
fresh random order. Type each product: the next problem comes the moment the
digits typed equal it. The run is timed to the hundredth of a second, and the
best time with its accuracy is kept between launches.")
include(CPack)
