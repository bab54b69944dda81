# cmake/packaging.cmake - Debian and tar.gz packages made by CPack from the install rules:
#   cpack -G DEB    (needs dpkg-dev for the dependencies, and file)
#   cpack -G TGZ
set(CPACK_PACKAGE_NAME destain)
set(CPACK_PACKAGE_VENDOR "DESTAIN maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "copy a bulletin-board file listing without its ANSI colour codes")
set(CPACK_PACKAGE_DESCRIPTION
    [=[DESTAIN asks for the path of a board's file listing (CP437 text with ANSI colour escape
sequences mixed in) on a coloured 80x25 text screen in the terminal, copies it without its
escape sequences to the typed path plus .$$$, shows a running count of the bytes consumed,
and ends by naming the copy. The listing itself is only ever read.]=])
# The maintainer field; a packager sets their own with -DCPACK_PACKAGE_CONTACT=...
set(CPACK_PACKAGE_CONTACT
    "DESTAIN maintainers <destain@example.org>"
    CACHE STRING "Maintainer of the packages")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
