# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the posix thread flavour, which
# gives std::thread, std::filesystem and OpenMP). The libraries the engine links come from
# TRIMVEX_WINDOWS_PREFIX (scripts/windows_deps.sh builds them there); zlib from Debian's own MinGW
# package under /usr/x86_64-w64-mingw32. Everything links statically: the exe needs no DLL beyond
# Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TRIMVEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRIMVEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRIMVEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TRIMVEX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TRIMVEX_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TRIMVEX_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRIMVEX_WINDOWS_PREFIX)
if(NOT TRIMVEX_WINDOWS_PREFIX AND DEFINED ENV{TRIMVEX_WINDOWS_PREFIX})
  set(TRIMVEX_WINDOWS_PREFIX $ENV{TRIMVEX_WINDOWS_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TRIMVEX_MINGW_TRIPLE} ${TRIMVEX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only into the prefix.
if(TRIMVEX_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${TRIMVEX_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# The C and C++ runtimes, winpthreads and libgomp linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
