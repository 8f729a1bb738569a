#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, test and run, when missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache mold lld git python3 clang-format
    juce-modules-source
    libasound2-dev libjack-jackd2-dev jackd2
    libfreetype-dev libfontconfig1-dev fonts-dejavu-core
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev liblo-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libfftw3-dev
    liblilv-dev lilv-utils lv2-dev
    xvfb xauth x11-utils xdotool imagemagick debootstrap
    desktop-file-utils dpkg-dev file lintian appstream
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=
elif command -v sudo > /dev/null; then
    sudo=sudo
else
    echo "Installing packages needs root, and this system has no sudo. As root, run:" >&2
    echo "    apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
fi
# Set for apt-get itself: sudo drops the caller's environment. Without it the JACK
# package asks about real-time priority and the install waits for an answer.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
