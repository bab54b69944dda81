# cmake/cpack_generators.cmake - read by cpack for each generator it runs (CPACK_GENERATOR is the
# one at hand): a Debian package only of a dynamically linked build (see cmake/packaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DESTAIN_STATIC_LINK)
  message(FATAL_ERROR
          "A Debian package holds a dynamically linked build, whose libc6 dependency has no upper "
          "bound: make it in a build folder configured with -DDESTAIN_STATIC=OFF")
endif()
