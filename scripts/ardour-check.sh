#!/usr/bin/env bash
# Plays the built LV2 and VST3 plug-ins in Ardour, headless (ardour7-lua with its
# dummy audio backend): Halvorn, and Vantrel as a control. Each case makes a session
# with a stereo track and the plug-in, renders it, saves it, loads it again in a new
# Ardour and renders again; both renders are checked channel by channel
# (testing/hosts/ardour/ardour_check.py). Not part of ./test.sh: it needs Ardour and
# takes about a minute.
#
# Usage: scripts/ardour-check.sh [--no-build] [build-dir] [case...]
#   cases: Halvorn.LV2 Halvorn.VST3 Vantrel.LV2 Vantrel.VST3 (default: all)
# Installs Debian's ardour and gdb when missing (gdb tells Ardour's own crashes
# from others). SUITE_ARDOUR_KEEP=DIR keeps the sessions, renders and Ardour's
# output there.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

build=1
if [ "${1:-}" = "--no-build" ]; then
    build=0
    shift
fi
build_dir="${1:-$root/build}"
shift || true

missing=()
command -v ardour7-lua > /dev/null || missing+=(ardour)
command -v gdb > /dev/null || missing+=(gdb)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        sudo=
    elif command -v sudo > /dev/null; then
        sudo=sudo
    else
        echo "Installing packages needs root. As root, run:" >&2
        echo "    apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$build" -eq 1 ]; then
    "$root/scripts/build.sh" "$build_dir" Halvorn_LV2 Halvorn_VST3 Vantrel_LV2 Vantrel_VST3
fi

exec python3 "$root/testing/hosts/ardour/ardour_check.py" "$build_dir" "$@"
