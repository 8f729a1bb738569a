#!/usr/bin/env bash
# Renders each application's editor, as it opens with the default state, to
# docs/screenshots/<application>.png, and at 200 % to <application>@2x.png.
# Usage: scripts/render-editors.sh [build-dir] [application...]
#        (defaults: build, every application folder)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true

applications=("$@")
if [ ${#applications[@]} -eq 0 ]; then
    for listfile in "$root"/*/CMakeLists.txt; do
        if grep -q "suite_add_application" "$listfile"; then
            applications+=("$(basename "$(dirname "$listfile")")")
        fi
    done
fi

if [ ${#applications[@]} -eq 0 ]; then
    echo "No applications found" >&2
    exit 1
fi

product_of() {
    echo "$(tr '[:lower:]' '[:upper:]' <<< "${1:0:1}")${1:1}"
}

targets=()
for application in "${applications[@]}"; do
    targets+=("$(product_of "$application")Snapshot")
done

"$root/scripts/build.sh" "$build_dir" "${targets[@]}"

mkdir -p "$root/docs/screenshots"
for application in "${applications[@]}"; do
    product="$(product_of "$application")"
    "$build_dir/$application/${product}Snapshot" "$root/docs/screenshots/$application.png"
    # At 200 %, as the editor's zoom shows it: vector drawing and text are drawn at the
    # size, bitmaps are scaled up.
    "$build_dir/$application/${product}Snapshot" "$root/docs/screenshots/$application@2x.png" 2
done
