#!/usr/bin/env bash
# The Debian package on a minimal Debian (ctest -L install: Install.MinimalSystem): a
# bookworm "minbase" system that debootstrap makes in a folder, the package installed
# there by apt (which pulls what it depends on and nothing more), and every program
# started there, on a virtual display of ours, as a user of that system would start it.
# Each must open its window and draw text in it: its title, in a font the framework
# finds through that system's font configuration (/etc/fonts/fonts.conf). To show that
# the measure sees a missing font, the first program is started once more with that
# configuration moved away, and must then draw no title.
#
# The system is kept, as a tarball, in <build-dir>/minimal-system/ for the next run.
# Needs root (debootstrap, chroot and a mount namespace of its own) and Debian's
# mirror; without either it says why and is skipped (exit 77).
# Usage: packaging/test-minimal-system.sh <build-dir> <Product>...
set -euo pipefail

build_dir="$(cd "$1" && pwd)"
shift
products=("$@")
work="$(mktemp -d)"
display_pid=
cleanup() {
    [ -z "$display_pid" ] || kill "$display_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

skip() {
    echo "skipped: $1"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "a minimal system is made and entered as root"
for tool in debootstrap unshare chroot Xvfb xdotool import cpack; do
    command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
unshare -m true 2> /dev/null || skip "this system gives no mount namespace of our own"

mirror="http://deb.debian.org/debian"
cache="$build_dir/minimal-system"
system_tarball="$cache/bookworm-minbase.tar"

# shellcheck source=packaging/checks.sh
source "$(dirname "$(readlink -f "$0")")/checks.sh"

# The minimal system, made once.
if [ ! -s "$system_tarball" ]; then
    mkdir -p "$cache"
    echo "making a minimal bookworm with debootstrap from $mirror"
    if ! debootstrap --variant=minbase bookworm "$work/made" "$mirror" > "$work/debootstrap.log" 2>&1; then
        if grep -q "Failed getting release file\|Couldn't download\|Temporary failure resolving" "$work/debootstrap.log"; then
            skip "Debian's mirror cannot be reached: $(grep -m1 -i 'fail\|couldn' "$work/debootstrap.log")"
        fi
        cat "$work/debootstrap.log" >&2
        exit 1
    fi
    tar -C "$work/made" -cf "$system_tarball.part" . && mv "$system_tarball.part" "$system_tarball"
    rm -rf "$work/made"
fi
system="$work/system"
mkdir -p "$system"
tar -C "$system" -xf "$system_tarball"

(cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" > cpack.log 2>&1) ||
    { cat "$work/cpack.log" >&2; exit 1; }
deb="$(ls "$work"/*.deb)"
cp "$deb" "$system/tmp/"
cp /etc/resolv.conf "$system/etc/resolv.conf"

# Our display; the system sees its socket.
display_number=$((90 + RANDOM % 400))
Xvfb ":$display_number" -screen 0 1600x1200x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
display_pid=$!
for _ in $(seq 50); do
    [ -S "/tmp/.X11-unix/X$display_number" ] && break
    sleep 0.1
done

# Runs a command as root in the system, with /proc and the display's socket mounted
# in a mount namespace of its own, so nothing stays mounted after it.
in_system() {
    unshare -m --propagation private sh -c '
        system="$1"; shift
        mount -t proc proc "$system/proc"
        mkdir -p "$system/tmp/.X11-unix"
        mount --bind /tmp/.X11-unix "$system/tmp/.X11-unix"
        exec chroot "$system" "$@"' _ "$system" "$@"
}

if ! in_system env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb")" \
    > "$work/apt.log" 2>&1; then
    if grep -q "Temporary failure resolving\|Could not resolve\|Failed to fetch" "$work/apt.log"; then
        skip "Debian's mirror cannot be reached from the minimal system"
    fi
    cat "$work/apt.log" >&2
    exit 1
fi
pulled="$(grep -c '^Setting up' "$work/apt.log" || true)"
check "apt installs the package on a minimal system, with $pulled packages in all" \
    grep -q "^Setting up tindra-audio-suite" "$work/apt.log"

# How much the middle of a window's title bar varies: 0 where no title is drawn.
title_contrast() { # product
    local geometry="" x y width
    for _ in $(seq 100); do
        geometry="$(DISPLAY=":$display_number" xdotool search --name "^$1\$" getwindowgeometry --shell 2> /dev/null)" &&
            break
        sleep 0.2
    done
    [ -n "$geometry" ] || return 1
    x="$(sed -n 's/^X=//p' <<< "$geometry")"
    y="$(sed -n 's/^Y=//p' <<< "$geometry")"
    width="$(sed -n 's/^WIDTH=//p' <<< "$geometry")"
    # The window may still be painting its first frame.
    sleep 1
    DISPLAY=":$display_number" import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "90x18+$((x + width / 2 - 45))+$((y + 4))" +repage -colorspace Gray \
        -format "%[fx:standard_deviation]" info:
}

# Starts a program in the system, as a user there would (no sound card, no JACK: it
# says so in a window of its own), and measures its title; then stops it.
start_and_measure() { # product
    local program="${1,,}" pid contrast
    in_system env -i PATH=/usr/bin:/bin HOME=/root DISPLAY=":$display_number" timeout 30 "$program" \
        > "$work/$program.log" 2>&1 &
    pid=$!
    contrast="$(title_contrast "$1")" || contrast=none
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    echo "$contrast"
}

for product in "${products[@]}"; do
    version="$(in_system env -i PATH=/usr/bin:/bin "${product,,}" --version 2>&1 || true)"
    check "$product starts on the minimal system ($version)" grep -q "^$product " <<< "$version"
    contrast="$(start_and_measure "$product")"
    check "$product opens its window and draws its title there (contrast $contrast)" \
        awk -v c="$contrast" 'BEGIN { exit !(c != "none" && c > 0.05) }'
done

# The measure itself: with no font configuration the same title is blank.
mv "$system/etc/fonts/fonts.conf" "$system/etc/fonts/fonts.conf.away"
contrast="$(start_and_measure "${products[0]}")"
check "without the font configuration ${products[0]}'s title is blank (contrast $contrast)" \
    awk -v c="$contrast" 'BEGIN { exit !(c != "none" && c < 0.01) }'

if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
fi
