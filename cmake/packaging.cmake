# cmake/packaging.cmake - Debian and tar.gz packages made by CPack from the install rules, the
# Debian one clean for lintian:
#   cpack -G DEB    (in a build configured with -DDESTAIN_STATIC=OFF; needs dpkg-dev and file)
#   cpack -G TGZ
set(CPACK_PACKAGE_NAME destain)
set(CPACK_PACKAGE_VENDOR "DESTAIN maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "copy a bulletin-board file listing without its ANSI colour codes")
# The extended description, its lines kept within 72 columns (Debian wants 80 at most).
set(CPACK_PACKAGE_DESCRIPTION
    [=[DESTAIN asks for the path of a board's file listing (CP437 text with
ANSI colour escape sequences mixed in) on a coloured PC text screen in
the terminal, or takes it as its argument, copies the listing without its
escape sequences to the path plus .$$$, shows a running count of the
bytes consumed, and ends by naming the copy. The listing itself is only
ever read.]=])
# The maintainer field; a packager sets their own when configuring:
#   cmake -S . -B build -DCPACK_PACKAGE_CONTACT='Jane Doe <jane@example.net>'
# The copyright file, the changelog and the gzipped manual page come from docs/CMakeLists.txt.
set(CPACK_PACKAGE_CONTACT
    "DESTAIN maintainers <destain@example.org>"
    CACHE STRING "Maintainer of the packages")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Debian package holds a dynamically linked build: dpkg-shlibdeps gives it the usual lower
# bound on libc6 and nothing else, so it never holds a C library upgrade back. The static binary,
# the default build, still takes the locale data and the character-set converters (gconv modules)
# of the C library it was built with from the system at run time, and would be bound to that one
# version: a Debian package is made from a build configured with -DDESTAIN_STATIC=OFF, and cpack
# refuses one from a static build. The tar.gz takes either.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DESTAIN_STATIC_LINK ${DESTAIN_STATIC_LINK})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generators.cmake)

include(CPack)
