#!/usr/bin/env bash
# Installs what is missing, builds every application, test and benchmark, and runs
# every test: unit and editor tests, the real-host tests, and the cross-thread
# tests again under ThreadSanitizer.
set -euo pipefail

root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"

scripts/install-deps.sh

echo "== Build"
scripts/build.sh "$root/build"

echo "== Tests"
ctest --test-dir "$root/build" --output-on-failure --parallel 2 --timeout 300 --label-exclude threads

echo "== Cross-thread tests under ThreadSanitizer"
SUITE_CMAKE_OPTIONS="-DSUITE_SANITIZE_THREAD=ON -DSUITE_BUILD_BENCHMARKS=OFF" \
    scripts/build.sh "$root/build-tsan" suite_thread_tests
# ThreadSanitizer needs a predictable address-space layout; some kernels randomise
# more than it copes with, so randomisation is switched off for this run.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    setarch "$(uname -m)" -R ctest --test-dir "$root/build-tsan" --output-on-failure -L threads --timeout 600
