# cmake/packaging.cmake - Debian and tar.gz packages made by CPack from the install rules, the
# Debian one clean for lintian:
#   cpack -G DEB    (needs dpkg-dev for the dependencies, and file)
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
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(DESTAIN_STATIC_LINK)
  # The static binary links no shared library, but takes the locale data and the character-set
  # converters of the C library it was built with from the system: the package depends on that
  # upstream version of libc6.
  execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE libc_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(libc_version MATCHES "^glibc ([0-9]+)\\.([0-9]+)")
    math(EXPR libc_next "${CMAKE_MATCH_2} + 1")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}), libc6 (<< ${CMAKE_MATCH_1}.${libc_next})")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME destain)
endif()

include(CPack)
