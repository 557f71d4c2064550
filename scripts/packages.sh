#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# some are missing: apt-get update once, then one install.
set -euo pipefail
packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev googletest
    g++-mingw-w64-x86-64-posix
    wine wine64 fonts-wine
    xvfb xauth xdotool imagemagick fonts-urw-base35 fonts-open-sans
    python3 openssl curl util-linux iproute2 libssl-dev locales
    tesseract-ocr tesseract-ocr-fra
    nginx-light osslsigncode
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
