# What `cmake --install` puts in place besides the programs (man pages, the
# copyright file, refreshed desktop caches), and `cpack -G DEB` from a build
# folder: a Debian package of all of it, its library dependencies found by
# dpkg-shlibdeps (package dpkg-dev).
include(GNUInstallDirs)

# The man pages, compressed as Debian keeps them (-n: no name or time inside,
# so the same page gives the same bytes).
find_program(GZIP gzip REQUIRED)
set(man_pages vantrolisca-cli.1)
if(VANTROLISCA_APP)
  list(APPEND man_pages vantrolisca.1)
endif()
set(man_gz)
foreach(page IN LISTS man_pages)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "'${GZIP}' -9n -c '${PROJECT_SOURCE_DIR}/man/${page}' > '${gz}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND man_gz ${gz})
endforeach()
add_custom_target(vantrolisca_man ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where Debian looks for a package's licence; the name is the package's.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrolisca)

# What lintian is told to accept, and why: the designed log line's spelling.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vantrolisca)

# Who answers for the package: its Maintainer field and its changelog's sign-off.
set(VANTROLISCA_MAINTAINER "Quorvel <quorvel@users.noreply.github.com>" CACHE STRING
    "The Debian package's maintainer, \"Name <address>\"")
# The package's changelog, compressed as Debian keeps it. The version has no
# Debian revision (a native package), so its name is changelog.gz, not
# changelog.Debian.gz.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND sh -c "'${GZIP}' -9n -c '${CMAKE_BINARY_DIR}/packaging/changelog' > '${changelog_gz}'"
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(vantrolisca_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantrolisca)

# A stripped install (cpack, `cmake --install --strip`) also drops the
# sections Debian's own strip removes: the compilers' .comment and .note.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program vantrolisca vantrolisca-cli)
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      if(EXISTS \"\${file}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${file}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
")

# Installed into the live system (no DESTDIR), the desktop's caches are
# refreshed as a package's triggers refresh them: the desktop's list of
# programs holds the new entry, and the icon theme finds the new icons. A
# staged install (DESTDIR, a package build) leaves the caches to the system
# it lands on.
if(VANTROLISCA_APP)
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      set(data \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
      find_program(update_desktop_database update-desktop-database)
      if(update_desktop_database)
        message(STATUS \"Refreshing \${data}/applications/mimeinfo.cache\")
        execute_process(COMMAND \${update_desktop_database} -q \"\${data}/applications\")
      endif()
      # A theme folder without index.theme (/usr/local) has no cache: the
      # toolkits read its folders, and notice new icons by its time.
      find_program(update_icon_cache gtk-update-icon-cache)
      if(update_icon_cache AND EXISTS \"\${data}/icons/hicolor/index.theme\")
        execute_process(COMMAND \${update_icon_cache} -q -t -f \"\${data}/icons/hicolor\")
      else()
        file(TOUCH_NOCREATE \"\${data}/icons/hicolor\")
      endif()
    endif()
  ")
endif()

set(CPACK_PACKAGE_NAME vantrolisca)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair the stored play time of Matroska and WebM videos")
set(CPACK_PACKAGE_DESCRIPTION
  "Vantrolisca measures the real play time of a Matroska or WebM video from\n\
its last Cluster and writes it into the stored Duration in place when a\n\
recording was cut short or never finalised: it rewrites the Duration, or\n\
adds one where there is none and the head has room. The file keeps its size\n\
and nothing from the first Cluster on moves. The old bytes are kept so that\n\
the change can be undone. The package holds the window (vantrolisca) and the\n\
command line (vantrolisca-cli).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
# Staged through DESTDIR, so the install knows it is no live system and
# leaves the caches alone; under /usr, whatever prefix the build folder has.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTROLISCA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The captions are Japanese; without a font that has the glyphs they show as
# empty boxes. dpkg-shlibdeps adds the libraries to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic | fonts-takao-gothic | fonts-ipaexfont-gothic")
# Qt's own file dialog and buttons in Japanese, beside the captions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
# No maintainer scripts: dpkg's file triggers of desktop-file-utils
# (/usr/share/applications) and of the icon theme (/usr/share/icons/hicolor)
# refresh the caches when the package is installed or removed. Nothing is
# written into anyone's default applications.
include(CPack)
