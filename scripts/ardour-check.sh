#!/usr/bin/env bash
# Plays the built LV2 and VST3 plug-ins in Ardour, headless (ardour7-lua with its
# dummy audio backend, 48 kHz), through testing/hosts/ardour/ardour_check.py, whose
# header describes each kind of case:
#   Halvorn|Vantrel|Quarnel.FORMAT        stereo track: render, save, reopen, render
#   Halvorn|Vantrel|Quarnel.FORMAT.mono, .mono-flexible   mono track, strict I/O on / off
#   Halvorn|Brennick|Vantrel|Quarnel.FORMAT.preset    a factory preset loaded by the host
#   Halvorn|Brennick|Vantrel|Quarnel.FORMAT.controls  the controls show the true values
#   Halvorn.FORMAT.tempo90, .tempo120, .tempo90-midi  the synced LFO follows the tempo
#   Brennick.FORMAT.bypass, .deactivate   bypassed, the dry sound stays aligned
# (FORMAT: LV2 or VST3). Not part of ./test.sh: it needs Ardour and takes several
# minutes.
#
# Usage: scripts/ardour-check.sh [--no-build] [build-dir] [case...]
#   a case may be a shell pattern: 'Halvorn.*', '*.mono*', '*.VST3.preset' (default: all)
# Installs Debian's ardour and gdb when missing (gdb tells Ardour's own crashes
# from others, and where a hung Ardour was). SUITE_ARDOUR_KEEP=DIR keeps the
# sessions, renders and Ardour's output there.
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
    # Building an LV2 target also writes the product's VST3 preset files.
    "$root/scripts/build.sh" "$build_dir" Halvorn_LV2 Halvorn_VST3 Vantrel_LV2 Vantrel_VST3 \
        Quarnel_LV2 Quarnel_VST3 Brennick_LV2 Brennick_VST3
fi

exec python3 "$root/testing/hosts/ardour/ardour_check.py" "$build_dir" "$@"
