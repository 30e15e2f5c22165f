# Installation and the Debian package.
#
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack -G DEB)
#
# install puts the program in bin/ and its manual page in share/man/man1/;
# cpack -G DEB makes olmedit_<version>_<arch>.deb from the same rules, with
# its library dependencies found by dpkg-shlibdeps (package dpkg-dev).
include(GNUInstallDirs)

install(TARGETS olmedit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/olmedit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME olmedit)
set(CPACK_PACKAGE_VENDOR "OLM")
set(CPACK_PACKAGE_CONTACT "olmedit developers <olmedit@olm.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "world editor of the OLM role-playing game engine")
set(CPACK_PACKAGE_DESCRIPTION "\
olmedit lays out the world of an OLM text-mode role-playing game: a grid of
80 by 20 positions that hold its maps, each map one screen of 80 by 20
coloured character cells with solid cells, hotspots that warp the player or
run a script, and a name.
It runs full-screen in a terminal of 80 by 25 and writes WORLD.DAT and
MAP.DAT in the current directory, the files that the engine reads.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links (libc6, libstdc++6, libgcc-s1, libtinfo6,
# libpng16-16, zlib1g), with the lowest versions that have every symbol it uses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
