# The Windows zip (`cpack -G ZIP` in the cross build tree): trimvex.exe and trimvex-ui.exe, the
# README and the licences of everything linked into them. Only this component goes into the zip.
set(TRIMVEX_LICENCE_DIR ${TRIMVEX_WINDOWS_PREFIX}/share/licences)
install(TARGETS trimvex trimvex-ui RUNTIME DESTINATION . COMPONENT windows)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . COMPONENT windows)
# The copyright files of the Debian source packages the libraries were built from (copied there by
# scripts/windows_deps.sh), and of the MinGW-w64 runtime, C++ library and zlib linked in.
install(DIRECTORY ${TRIMVEX_LICENCE_DIR}/ DESTINATION licences COMPONENT windows)
foreach(package mingw-w64-x86-64-dev gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
  if(EXISTS /usr/share/doc/${package}/copyright)
    install(FILES /usr/share/doc/${package}/copyright DESTINATION licences RENAME ${package}.txt COMPONENT windows)
  endif()
endforeach()

set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_PACKAGE_NAME trimvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_ARCHIVE_FILE_NAME trimvex-${PROJECT_VERSION}-win64)
include(CPack)
