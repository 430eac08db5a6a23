# The window's translation tools and sources, for the build (app/) and for
# the test that checks the .ts file against them (tests/app/). lupdate and
# lrelease come from Debian's qt6-l10n-tools.
find_program(VANTROLISCA_LRELEASE NAMES lrelease lrelease-qt6
             HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin REQUIRED)
find_program(VANTROLISCA_LUPDATE NAMES lupdate lupdate-qt6
             HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin REQUIRED)
set(VANTROLISCA_TS_FILES ${PROJECT_SOURCE_DIR}/app/translations/vantrolisca_en.ts)
file(GLOB VANTROLISCA_LUPDATE_SOURCES ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.h)
list(SORT VANTROLISCA_LUPDATE_SOURCES)
# The designed Japanese is the source language; no line numbers, so that
# moving code does not change the .ts file.
set(VANTROLISCA_LUPDATE_ARGS -I ${PROJECT_SOURCE_DIR} -locations none -no-obsolete -source-language ja_JP)
