#!/usr/bin/env bash
# Installs what is missing, builds every application, test and benchmark, and runs
# every test: unit and editor tests and the real-host tests; then all of them again
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and the cross-thread
# tests built with ThreadSanitizer.
set -euo pipefail

root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"

started=$SECONDS
# Each stage's heading says how long the run has taken so far.
stage() {
    local elapsed=$((SECONDS - started))
    printf '== %s (%d min %02d s in)\n' "$1" $((elapsed / 60)) $((elapsed % 60))
}

scripts/install-deps.sh

# Three builds of the framework and every application take about 16 GB; with less
# free, a build fails late on "No space left on device".
free_gb=$(($(df -Pk "$root" | awk 'NR == 2 { print $4 }') / 1024 / 1024))
if [ "$free_gb" -lt 16 ]; then
    echo "warning: $free_gb GB free under $root; a full run needs about 16 GB" >&2
fi

stage "Format"
# The C++ as .clang-format lays it out: a file that is not fails the run, with the
# lines to change printed.
{ git -C "$root" ls-files -z '*.cpp' '*.h' 2> /dev/null ||
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0; } |
    xargs -0 clang-format --dry-run -Werror

stage "Build"
scripts/build.sh "$root/build"

stage "Tests (with the installation and the Debian package: label install)"
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)" --timeout 300 --label-exclude threads --no-tests=error

stage "Unit and host tests under AddressSanitizer and UndefinedBehaviorSanitizer"
SUITE_CMAKE_OPTIONS="-DSUITE_SANITIZE_ADDRESS=ON -DSUITE_BUILD_BENCHMARKS=OFF" \
    scripts/build.sh "$root/build-asan"
# Leaks are reported from the test programs; the libraries the framework loads for
# fonts and windows keep caches for the life of the process, listed in the file.
# The sanitizers' record of dynamic TLS (a loaded plug-in's thread_local) is off: with
# this glibc, the leak check at exit read a stale entry of it and crashed, depending
# on the memory layout; what a plug-in keeps there is a flag, no pointer.
ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 strict_string_checks=1 intercept_tls_get_addr=0" \
LSAN_OPTIONS="suppressions=$root/testing/sanitizers/leaks.supp print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
    ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$(nproc)" --timeout 600 \
    --label-exclude "threads|install" --no-tests=error

stage "Cross-thread tests under ThreadSanitizer"
SUITE_CMAKE_OPTIONS="-DSUITE_SANITIZE_THREAD=ON -DSUITE_BUILD_BENCHMARKS=OFF" \
    scripts/build.sh "$root/build-tsan" suite_thread_tests
# ThreadSanitizer needs a predictable address-space layout; some kernels randomise
# more than it copes with, so randomisation is switched off for this run.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    setarch "$(uname -m)" -R ctest --test-dir "$root/build-tsan" --output-on-failure -L threads --timeout 600 \
    --no-tests=error
stage "Done"
