# `cpack -G DEB` in a build tree: a Debian package of everything installed, whose dependencies
# dpkg-shlibdeps reads from the shared libraries the binary actually links.
# cpack installs what is built already instead of first building every target (a sanitizer tree's
# whole test suite, say).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_PACKAGE_NAME trimvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes PNG, animated PNG and JPEG files smaller in place")
set(CPACK_PACKAGE_CONTACT "trimvex developers <trimvex@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
