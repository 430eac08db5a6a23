# `cpack -G DEB` from a build folder: a Debian package of everything
# `cmake --install` puts in place, its library dependencies found by
# dpkg-shlibdeps (package dpkg-dev).
set(CPACK_PACKAGE_NAME vantrolisca)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair the stored play time of Matroska and WebM videos")
set(CPACK_PACKAGE_DESCRIPTION
  "Vantrolisca measures the real play time of a Matroska or WebM video from\n\
its last Cluster and rewrites the stored Duration in place when a recording\n\
was cut short or never finalised, keeping the old bytes so that the change\n\
can be undone. The package holds the window (vantrolisca) and the command\n\
line (vantrolisca-cli).")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvel")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The captions are Japanese; without a font that has the glyphs they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
include(CPack)
