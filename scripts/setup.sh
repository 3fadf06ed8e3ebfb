#!/usr/bin/env bash
# Installs the Debian packages that trimvex, its tests and its benchmarks need.
# Only missing packages are installed, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  zlib1g-dev libdeflate-dev libzopfli-dev libpng-dev
  libjpeg62-turbo-dev libturbojpeg0-dev liblcms2-dev liblodepng-dev
  libgtest-dev ccache clang clang-14 libclang-rt-14-dev libomp-14-dev libmd-dev
  dpkg-dev file man-db groff-base
  optipng zopfli pngquant jpegoptim libjpeg-turbo-progs apngopt butteraugli
  python3-dev pybind11-dev python3-distributed python3-pil python3-venv python3-setuptools python3-wheel
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm googletest xz-utils wine64
  libimage-exiftool-perl
  chromium chromium-driver python3-selenium fonts-dejavu-core
  git pre-commit
  libcpp-httplib-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
