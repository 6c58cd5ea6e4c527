#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev lld
  libsdl2-dev libimgui-dev libtomlplusplus-dev libpng-dev zlib1g-dev libimagequant-dev liblua5.4-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev python3-jsonschema
  libfreetype-dev fonts-dejavu-core libfontconfig-dev
  libsndfile1-dev libsoxr-dev espeak-ng libspeechd-dev libgettextpo-dev gettext
  xvfb x11-apps x11-utils xdotool imagemagick libxfixes-dev openbox
  libcairo2-dev libcups2-dev cups-daemon poppler-utils
  emscripten chromium
  libpixman-1-dev libarchive-dev dpkg-dev patchelf lintian desktop-file-utils appstream
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
