#!/usr/bin/env bash
# Builds every application's state fuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs each for a given time.
# Usage: scripts/fuzz.sh [seconds-per-application] [application folder...]
# (default: 600 seconds, every application). Not part of ./test.sh.
#
# Each application keeps its corpus in build-fuzz/corpus/<application>, seeded with
# valid states; a crash, a hang, a sanitizer report or a non-finite output sample
# stops its run and leaves the input in build-fuzz/crashes/<application>/. The
# script fails when any run found one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$root/build-fuzz"
seconds="${1:-600}"
shift || true

if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [seconds-per-application] [application folder...]" >&2
    exit 2
fi

applications=("$@")
if [ ${#applications[@]} -eq 0 ]; then
    for folder in "$root"/*/; do
        if grep -qs "suite_add_application" "$folder/CMakeLists.txt"; then
            applications+=("$(basename "$folder")")
        fi
    done
fi

"$root/scripts/install-deps.sh"

# clang and its libFuzzer and sanitizer runtimes; the other builds do not need them.
missing=()
for package in clang libclang-rt-14-dev; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        sudo=
    elif command -v sudo > /dev/null; then
        sudo=sudo
    else
        echo "Run as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

products=()
targets=()
for application in "${applications[@]}"; do
    product="$(sed -n 's/^suite_add_application(\([A-Za-z0-9_]*\).*/\1/p' "$root/$application/CMakeLists.txt" 2> /dev/null | head -n 1)"
    if [ -z "$product" ]; then
        echo "no application in $root/$application" >&2
        exit 2
    fi
    products+=("$product")
    targets+=("${product}StateFuzzer")
done

# The compiler is chosen when the folder is first configured.
CC=clang CXX=clang++ \
    SUITE_CMAKE_OPTIONS="-DSUITE_BUILD_FUZZERS=ON -DSUITE_BUILD_TESTS=OFF -DSUITE_BUILD_BENCHMARKS=OFF" \
    "$root/scripts/build.sh" "$build_dir" "${targets[@]}"

# Undefined behaviour ends a run like a crash does.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=0
for i in "${!applications[@]}"; do
    application="${applications[$i]}"
    fuzzer="$build_dir/$application/${targets[$i]}"
    corpus="$build_dir/corpus/$application"
    crashes="$build_dir/crashes/$application"
    log="$build_dir/fuzz-$application.log"
    mkdir -p "$corpus" "$crashes"

    "$fuzzer" "--write-seeds=$corpus"

    echo "== ${products[$i]}: ${seconds} s (log: $log)"
    status=0
    # An input takes milliseconds; one that takes ten seconds has hung the processor.
    "$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$corpus" > "$log" 2>&1 || status=$?

    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec" "$log" || true
    if [ "$status" -ne 0 ]; then
        failed=1
        echo "${products[$i]}: the fuzzer stopped (exit $status):"
        grep -E "ERROR:|runtime error:|non-finite|timeout|Test unit written to" "$log" || tail -n 20 "$log"
    fi
done

exit $failed
