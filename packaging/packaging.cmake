# Installation and the Debian package.
#
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack -G DEB)
#
# install puts the program in bin/, its manual page, compressed, in
# share/man/man1/, and its copyright file and changelog in share/doc/olmedit/;
# cpack -G DEB makes olmedit_<version>_<arch>.deb from the same rules, with
# its library dependencies found by dpkg-shlibdeps (package dpkg-dev), as
# Debian's policy has a package: lintian finds nothing in it.
include(GNUInstallDirs)

# The changelog's newest entry is this version's, or the package would lie.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^olmedit \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${newest_entry}', not version "
                      "${PROJECT_VERSION}: add its entry")
endif()

# Compressed as Debian wants them: at most, and without a name or time in
# the header, so that a build gives the same bytes every time.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(olmedit_compressed_docs)
foreach(pair "doc/olmedit.1:olmedit.1.gz" "packaging/changelog:changelog.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/${compressed}
    COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${PROJECT_BINARY_DIR}/${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND olmedit_compressed_docs ${PROJECT_BINARY_DIR}/${compressed})
endforeach()
add_custom_target(olmedit_docs ALL DEPENDS ${olmedit_compressed_docs})

install(TARGETS olmedit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/olmedit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
# A tool to make games with, not a game: Debian's section of editors, as
# other level and map editors have.
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links (libc6, libstdc++6, libgcc-s1, libtinfo6,
# libpng16-16, zlib1g), with the lowest versions that have every symbol it uses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# And sensible-utils: with no VISUAL or EDITOR set, Z opens a script file in
# sensible-editor (vi when even that is missing).
set(CPACK_DEBIAN_PACKAGE_DEPENDS sensible-utils)

include(CPack)
