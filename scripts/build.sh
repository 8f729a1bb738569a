#!/usr/bin/env bash
# Configures and builds the suite. Usage: scripts/build.sh [build-dir] [ninja targets...]
# Extra CMake options can be passed in SUITE_CMAKE_OPTIONS.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true

# The compiler cache's settings are the build's own (cmake/CompilerCache.cmake); the
# three build kinds take about 100 MB of it.

# Configuring again is cheap and makes the options given now the ones in force.
# shellcheck disable=SC2086
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release ${SUITE_CMAKE_OPTIONS:-} > /dev/null

if [ $# -gt 0 ]; then
    cmake --build "$build_dir" --parallel "$(nproc)" --target "$@"
else
    cmake --build "$build_dir" --parallel "$(nproc)"
fi
