#!/usr/bin/env bash
# Installs what is missing, builds one application and starts it.
# Usage: ./run.sh [halvorn|vantrel|...]   (default: halvorn)
set -euo pipefail

root="$(cd "$(dirname "$0")" && pwd)"
application="$(tr '[:upper:]' '[:lower:]' <<< "${1:-halvorn}")"
product="$(tr '[:lower:]' '[:upper:]' <<< "${application:0:1}")${application:1}"

if [ ! -d "$root/$application/source" ]; then
    echo "No application named '$application'. Try one of: $(cd "$root" && ls -d */source | cut -d/ -f1 | tr '\n' ' ')" >&2
    exit 2
fi

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" "${product}_Standalone"

binary="$root/build/$application/${product}_artefacts/Release/Standalone/$product"

if [ -n "${DISPLAY:-}" ]; then
    exec "$binary"
else
    echo "No display: starting $product under Xvfb"
    exec xvfb-run -a "$binary"
fi
