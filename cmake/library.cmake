# libtrimvex: the public API of include/trimvex over the engine call and the per-file layer, as
# a static library (one archive holding every layer), a shared library exporting only the public
# API, a pkg-config file, and the Python module trimvex. Install rules for all of them.
include(GNUInstallDirs)

trimvex_sources(LIBRARY_SOURCES core/library)
add_library(trimvex_api STATIC ${LIBRARY_SOURCES})
target_include_directories(trimvex_api PUBLIC ${CMAKE_SOURCE_DIR}/include)
target_compile_definitions(trimvex_api PRIVATE TRIMVEX_VERSION="${PROJECT_VERSION}")
target_link_libraries(trimvex_api PUBLIC trimvex_driver)

# The static libtrimvex.a: the archives of all layers merged into one, so that a user links one
# library (plus the system libraries that the pkg-config file names).
set(TRIMVEX_STATIC_ARCHIVE ${CMAKE_BINARY_DIR}/libtrimvex.a)
set(TRIMVEX_LAYER_TARGETS trimvex_api trimvex_driver trimvex_core trimvex_encoder trimvex_deflate
  trimvex_platform)
set(merge_script "create ${TRIMVEX_STATIC_ARCHIVE}\n")
foreach(layer ${TRIMVEX_LAYER_TARGETS})
  string(APPEND merge_script "addlib $<TARGET_FILE:${layer}>\n")
endforeach()
string(APPEND merge_script "save\nend\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/libtrimvex.mri CONTENT "${merge_script}")
add_custom_command(OUTPUT ${TRIMVEX_STATIC_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E remove -f ${TRIMVEX_STATIC_ARCHIVE}
  COMMAND sh -c "${CMAKE_AR} -M < ${CMAKE_BINARY_DIR}/libtrimvex.mri"
  DEPENDS ${TRIMVEX_LAYER_TARGETS} ${CMAKE_BINARY_DIR}/libtrimvex.mri
  COMMENT "Merging the layers into libtrimvex.a" VERBATIM)
add_custom_target(trimvex_static ALL DEPENDS ${TRIMVEX_STATIC_ARCHIVE})

set(TRIMVEX_PRIVATE_LIBS "-llodepng -lzopfli -ldeflate -lpng16 -lz -ljpeg -lturbojpeg -llcms2 -lmd -fopenmp -lpthread")
# The file finds the prefix from where it is installed, so "cmake --install --prefix P" works anywhere.
file(RELATIVE_PATH TRIMVEX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/cmake/trimvex.pc.in ${CMAKE_BINARY_DIR}/trimvex.pc @ONLY)

install(FILES ${CMAKE_SOURCE_DIR}/include/trimvex/trimvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trimvex)
install(FILES ${TRIMVEX_STATIC_ARCHIVE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_BINARY_DIR}/trimvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TRIMVEX_SHARED)
  add_library(trimvex_shared SHARED ${LIBRARY_SOURCES})
  set_target_properties(trimvex_shared PROPERTIES OUTPUT_NAME trimvex VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(trimvex_shared PUBLIC ${CMAKE_SOURCE_DIR}/include)
  target_compile_definitions(trimvex_shared PRIVATE TRIMVEX_VERSION="${PROJECT_VERSION}")
  # Only the public API is exported; the layers inside stay private to the library.
  target_link_libraries(trimvex_shared PRIVATE trimvex_driver -Wl,--exclude-libs,ALL)
  install(TARGETS trimvex_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

  # The Python module. Installed where Debian's python3 looks: /usr/lib/python3/dist-packages
  # under the prefix /usr (the Debian package), lib/python3.X/dist-packages under any other
  # prefix (/usr/local/lib/python3.11/dist-packages for "cmake --install --prefix /usr/local").
  option(TRIMVEX_PYTHON "Build the Python module trimvex (pybind11, python3-dev)" ON)
  if(TRIMVEX_PYTHON)
    if(NOT Python_EXECUTABLE AND EXISTS /usr/bin/python3)
      set(Python_EXECUTABLE /usr/bin/python3)
    endif()
    set(PYBIND11_FINDPYTHON ON)
    find_package(Python COMPONENTS Interpreter Development.Module)
    find_package(pybind11 CONFIG)
    if(Python_FOUND AND pybind11_FOUND)
      set(TRIMVEX_PYTHON_DIR ${CMAKE_BINARY_DIR}/python)
      pybind11_add_module(trimvex_python MODULE NO_EXTRAS ${CMAKE_SOURCE_DIR}/python/trimvex_module.cpp)
      set_target_properties(trimvex_python PROPERTIES OUTPUT_NAME _trimvex
        LIBRARY_OUTPUT_DIRECTORY ${TRIMVEX_PYTHON_DIR}/trimvex)
      target_link_libraries(trimvex_python PRIVATE trimvex_api)
      # Every module of the package and of its subpackages (trimvex/cluster/), each in its folder.
      file(GLOB_RECURSE TRIMVEX_PYTHON_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/python/trimvex
        ${CMAKE_SOURCE_DIR}/python/trimvex/*.py ${CMAKE_SOURCE_DIR}/python/trimvex/*.pyi
        ${CMAKE_SOURCE_DIR}/python/trimvex/py.typed)
      # A module gone from the source (moved into a subpackage, say) goes from the tree the tests
      # import too, so that no stale copy answers for it.
      file(GLOB_RECURSE built_python_files RELATIVE ${TRIMVEX_PYTHON_DIR}/trimvex
        ${TRIMVEX_PYTHON_DIR}/trimvex/*.py ${TRIMVEX_PYTHON_DIR}/trimvex/*.pyi)
      foreach(py ${built_python_files})
        if(NOT py IN_LIST TRIMVEX_PYTHON_FILES)
          file(REMOVE ${TRIMVEX_PYTHON_DIR}/trimvex/${py})
        endif()
      endforeach()
      set(install_python_files "")
      foreach(py ${TRIMVEX_PYTHON_FILES})
        configure_file(${CMAKE_SOURCE_DIR}/python/trimvex/${py} ${TRIMVEX_PYTHON_DIR}/trimvex/${py} COPYONLY)
        get_filename_component(folder ${py} DIRECTORY)
        string(APPEND install_python_files "
          file(INSTALL DESTINATION \"\${trimvex_python_dir}/${folder}\" TYPE FILE
            FILES \"${CMAKE_SOURCE_DIR}/python/trimvex/${py}\")")
      endforeach()
      set(python_dir "lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/dist-packages")
      install(CODE "
        if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
          set(trimvex_python_dir \"\${CMAKE_INSTALL_PREFIX}/lib/python3/dist-packages/trimvex\")
        else()
          set(trimvex_python_dir \"\${CMAKE_INSTALL_PREFIX}/${python_dir}/trimvex\")
        endif()
        file(INSTALL DESTINATION \"\${trimvex_python_dir}\" TYPE MODULE FILES \"$<TARGET_FILE:trimvex_python>\")
        ${install_python_files}
      ")
    else()
      message(STATUS "No Python module: pybind11-dev or python3-dev is missing")
    endif()
  endif()
endif()
