#!/usr/bin/env bash
# Builds the C libraries the engine links for 64-bit Windows, from Debian's own source packages
# (the versions the Linux build uses where the archive still has them), into a static prefix:
#
#   scripts/windows_deps.sh PREFIX
#
# The finished prefix is cached under ${XDG_CACHE_HOME:-~/.cache}/trimvex, keyed by the source
# versions, the compiler and this script, and copied to PREFIX; a warm run only copies.
# zlib comes from Debian's MinGW package (libz-mingw-w64-dev), GoogleTest from /usr/src/googletest.
# The front end's HTTP library (cpp-httplib, header only on Windows) comes from its Debian source
# package too; it is fetched into the same source cache but kept out of the prefix's key, so that
# trees with and without the front end share one cached build of the libraries.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${1:?usage: windows_deps.sh PREFIX}"
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
jobs="${TRIMVEX_JOBS:-$(nproc)}"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/trimvex"
start=$(date +%s)

# Source package, and the binary package whose installed version picks the source version.
sources=(
  "libpng1.6 libpng-dev"
  "libjpeg-turbo libjpeg62-turbo-dev"
  "libdeflate libdeflate-dev"
  "zopfli libzopfli-dev"
  "lcms2 liblcms2-dev"
  "lodepng liblodepng-dev"
  "libmd libmd-dev"
)

# apt-get source needs deb-src lines; Debian 12 ships only deb lines.
ensure_deb_src() {
  if apt-cache showsrc zopfli 2>/dev/null | grep -q '^Version:'; then return; fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    $sudo tee /etc/apt/sources.list.d/trimvex-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  $sudo apt-get update -qq
}

# The source versions to try, best first: the installed library's own, then the archive's.
candidate_versions() {
  local src="$1" bin="$2" installed
  installed="$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)"
  { [ -n "$installed" ] && echo "$installed"
    apt-cache showsrc "$src" | sed -n 's/^Version: //p' | sort -r -V; } | awk '!seen[$0]++'
}

# Fetches and unpacks (with Debian's patches) one source package into the folder given; prints
# the version it got. The archive may no longer hold an older version: the next one is taken.
fetch_source() {
  local src="$1" bin="$2" into="$3" v
  mkdir -p "$into"
  for v in $(candidate_versions "$src" "$bin"); do
    if [ -f "$into/$src-$v.done" ]; then echo "$v"; return; fi
    rm -rf "${into:?}/$src-$v.tmp" && mkdir -p "$into/$src-$v.tmp"
    if (cd "$into/$src-$v.tmp" && apt-get source -qq --only-source "$src=$v" >/dev/null 2>&1); then
      touch "$into/$src-$v.done"
      echo "$v"
      return
    fi
    rm -rf "${into:?}/$src-$v.tmp" "$into/$src-$v.done"
  done
  echo "cannot fetch the source package $src" >&2
  return 1
}

source_dir() {  # the unpacked tree of a fetched package
  find "$1/$2-$3.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

ensure_deb_src
src_cache="$cache_root/windows-sources"
declare -A version
key_text="$(cat "$0" "$here/cmake/mingw-w64-x86_64.cmake")
$($cxx --version | head -n 1)
googletest $(dpkg-query -W -f='${Version}' googletest)
libz-mingw-w64-dev $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
for entry in "${sources[@]}"; do
  read -r src bin <<<"$entry"
  version[$src]="$(fetch_source "$src" "$bin" "$src_cache")"
  key_text+=$'\n'"$src ${version[$src]}"
done
key="$(printf '%s' "$key_text" | sha256sum | cut -c1-16)"
cached="$cache_root/windows-deps-$key"

# httplib.h and its licence into the prefix (the upstream header, as Debian's source package
# carries it with its patches applied).
add_httplib() {
  local v dir
  v="$(fetch_source cpp-httplib libcpp-httplib-dev "$src_cache")"
  dir="$(source_dir "$src_cache" cpp-httplib "$v")"
  mkdir -p "$prefix/include" "$prefix/share/licences"
  cp "$dir/httplib.h" "$prefix/include/httplib.h"
  cp "$dir/debian/copyright" "$prefix/share/licences/cpp-httplib.txt"
}

if [ -f "$cached/.complete" ]; then
  touch "$cached/.used"
  if ! cmp -s "$cached/.complete" "$prefix/.complete" 2>/dev/null; then
    rm -rf "${prefix:?}"/* "$prefix/.complete"
    cp -a "$cached/." "$prefix/"
  fi
  add_httplib
  echo "windows deps: cached ($key)"
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/trimvex-windeps.XXXXXX")"
trap 'rm -rf "$work"' EXIT
out="$work/prefix"
mkdir -p "$out/lib/pkgconfig" "$out/include"
log="$work/build.log"
mkdir -p "$out/share/licences"
copy_tree() {  # a pristine copy of the unpacked source to build in; its licence goes with the exe
  local src="$1" dir
  dir="$(source_dir "$src_cache" "$src" "${version[$src]}")"
  cp -a "$dir" "$work/$src"
  cp "$dir/debian/copyright" "$out/share/licences/$src.txt"
  echo "$work/$src"
}
cmake_build() {  # source folder, then CMake options
  local dir="$1"
  shift
  cmake -S "$dir" -B "$dir/_build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DTRIMVEX_WINDOWS_PREFIX="$out" \
    -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= "$@" >>"$log" 2>&1
  cmake --build "$dir/_build" -j "$jobs" >>"$log" 2>&1
  cmake --install "$dir/_build" >>"$log" 2>&1
}
step() { echo "windows deps: $1 (at $(( $(date +%s) - start )) s)" >&2; }
fail() {
  echo "windows deps: building $1 failed; the last lines of the log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}

step "libjpeg-turbo ${version[libjpeg-turbo]}"
dir="$(copy_tree libjpeg-turbo)"
# The two static libraries and their headers only (not the tools and test programs).
(cmake -S "$dir" -B "$dir/_build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_SIMD=ON \
  -DREQUIRE_SIMD=ON >>"$log" 2>&1 &&
  cmake --build "$dir/_build" -j "$jobs" --target jpeg-static turbojpeg-static >>"$log" 2>&1 &&
  cp "$dir/_build/libjpeg.a" "$dir/_build/libturbojpeg.a" "$out/lib/" &&
  cp "$dir/_build/jconfig.h" "$dir/jpeglib.h" "$dir/jmorecfg.h" "$dir/jerror.h" "$dir/turbojpeg.h" "$out/include/") ||
  fail libjpeg-turbo

step "libpng ${version[libpng1.6]}"
dir="$(copy_tree libpng1.6)"
cmake_build "$dir" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_ROOT=/usr/$triple || fail libpng

step "zopfli ${version[zopfli]}"
dir="$(copy_tree zopfli)"
# Only the library; its headers go where Debian puts them (zopfli/zopfli.h).
(cmake -S "$dir" -B "$dir/_build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF >>"$log" 2>&1 &&
  cmake --build "$dir/_build" -j "$jobs" --target libzopfli >>"$log" 2>&1 &&
  cp "$dir/_build/libzopfli.a" "$out/lib/" && mkdir -p "$out/include/zopfli" &&
  cp "$dir"/src/zopfli/*.h "$out/include/zopfli/") || fail zopfli

step "libdeflate ${version[libdeflate]}"
dir="$(copy_tree libdeflate)"
(make -C "$dir" -j "$jobs" CC="$cc" AR=$triple-ar CFLAGS="-O2" libdeflatestatic.lib >>"$log" 2>&1 &&
  cp "$dir/libdeflatestatic.lib" "$out/lib/libdeflate.a" && cp "$dir/libdeflate.h" "$out/include/") || fail libdeflate
cat >"$out/lib/pkgconfig/libdeflate.pc" <<EOF
prefix=$out
Name: libdeflate
Description: Fast implementation of DEFLATE, zlib, and gzip
Version: ${version[libdeflate]%%-*}
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
EOF

step "lcms2 ${version[lcms2]}"
dir="$(copy_tree lcms2)"
(cd "$dir" && ./configure --host=$triple CC="$cc" --prefix="$out" --disable-shared --enable-static \
  --without-jpeg --without-tiff --without-zlib CFLAGS="-O2" >>"$log" 2>&1 &&
  make -j "$jobs" -C src >>"$log" 2>&1 && make -C src install >>"$log" 2>&1 &&
  make -C include install >>"$log" 2>&1 && cp lcms2.pc "$out/lib/pkgconfig/") || fail lcms2

step "lodepng ${version[lodepng]}"
dir="$(copy_tree lodepng)"
# Built as Debian builds it: the one source file, no configuration macros.
($cxx -O2 -c "$dir/lodepng.cpp" -o "$dir/lodepng.o" >>"$log" 2>&1 &&
  $triple-ar rcs "$out/lib/liblodepng.a" "$dir/lodepng.o" && cp "$dir/lodepng.h" "$out/include/") ||
  fail lodepng

step "libmd ${version[libmd]}"
dir="$(copy_tree libmd)"
(cd "$dir" && ./configure --host=$triple CC="$cc" --prefix="$out" --disable-shared --enable-static \
  CFLAGS="-O2" >>"$log" 2>&1 && make -j "$jobs" -C src >>"$log" 2>&1 &&
  make -C src install >>"$log" 2>&1 && make -C include install >>"$log" 2>&1) || fail libmd

step "googletest $(dpkg-query -W -f='${Version}' googletest)"
cp -a /usr/src/googletest "$work/googletest"
cmake_build "$work/googletest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF ||
  fail googletest

# The prefix moves (into the cache, then beside the build): pkg-config finds it from the file.
sed -i "s|$out|\${pcfiledir}/../..|g" "$out"/lib/pkgconfig/*.pc
rm -f "$out"/lib/*.la

# The cache entry appears whole or not at all.
echo "$key" >"$out/.complete"
mkdir -p "$cache_root"
rm -rf "$cached.tmp" && cp -a "$out" "$cached.tmp"
rm -rf "$cached" && mv "$cached.tmp" "$cached"
touch "$cached/.used"
# Checkouts of other versions of this script or of the sources share the cache (a branch beside
# this one, an older commit), and an entry is a few megabytes: only those unused for a month go.
for old in "$cache_root"/windows-deps-*; do
  case "$old" in "$cached" | *.tmp) continue ;; esac
  [ -n "$(find "$old/.used" "$old/.complete" -mtime -30 2>/dev/null)" ] || rm -rf "$old"
done
rm -rf "${prefix:?}"/* "$prefix/.complete"
cp -a "$cached/." "$prefix/"
add_httplib
echo "windows deps: built in $(( $(date +%s) - start )) s ($key)"
