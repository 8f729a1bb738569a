#!/usr/bin/env bash
# Installs what is missing, builds one application and starts it.
# Usage: ./run.sh [halvorn|vantrel|...] [--headless]   (default: halvorn)
#   --headless   with no display, run it anyway on a virtual one (Xvfb): audio and
#                MIDI work, the window is not seen
set -euo pipefail

root="$(cd "$(dirname "$0")" && pwd)"
headless=0
name=
for argument in "$@"; do
    if [ "$argument" = --headless ]; then
        headless=1
    else
        name="$argument"
    fi
done
application="$(tr '[:upper:]' '[:lower:]' <<< "${name:-halvorn}")"
product="$(tr '[:lower:]' '[:upper:]' <<< "${application:0:1}")${application:1}"

if [ ! -d "$root/$application/source" ]; then
    echo "No application named '$application'. Try one of: $(cd "$root" && ls -d */source | cut -d/ -f1 | tr '\n' ' ')" >&2
    exit 2
fi

# Said before the build, which takes minutes the first time. The window needs an X
# display (on a Wayland desktop, XWayland gives one).
if [ -z "${DISPLAY:-}" ] && [ "$headless" -eq 0 ]; then
    cat >&2 << MESSAGE
No display: $product opens a window, and DISPLAY is not set here.
Start it from a desktop session, or over SSH with X forwarding (ssh -X), or run
    ./run.sh --headless $application
to start it on a virtual display (Xvfb): audio and MIDI work, the window is not seen.
MESSAGE
    exit 1
fi

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" "${product}_Standalone"

binary="$root/build/$application/${product}_artefacts/Release/Standalone/$product"

if [ -n "${DISPLAY:-}" ]; then
    exec "$binary"
else
    echo "No display: starting $product headless on a virtual display (Xvfb)"
    exec xvfb-run -a "$binary"
fi
