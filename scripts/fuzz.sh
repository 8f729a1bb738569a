#!/usr/bin/env bash
# Builds every application's state fuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs each for a given time; with
# Siltane, also its sample fuzzer, once per sound-file format.
# Usage: scripts/fuzz.sh [seconds-per-run] [application folder...]
# (default: 600 seconds, every application). Not part of ./test.sh.
#
# Each run keeps its corpus in build-fuzz/corpus/<run> (<application>, or
# siltane-sample-<format>), seeded with valid states or small sound files the fuzzer
# writes; a crash, a hang, a sanitizer report, an allocation over the memory limit or
# a non-finite output sample stops the run and leaves the input in
# build-fuzz/crashes/<run>/. The script fails when any run found one.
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

targets=()
for application in "${applications[@]}"; do
    product="$(sed -n 's/^suite_add_application(\([A-Za-z0-9_]*\).*/\1/p' "$root/$application/CMakeLists.txt" 2> /dev/null | head -n 1)"
    if [ -z "$product" ]; then
        echo "no application in $root/$application" >&2
        exit 2
    fi
    targets+=("${product}StateFuzzer")
done

# Siltane's sound files, one run per format.
sample_formats=(wav aiff flac ogg)
build_targets=("${targets[@]}")
with_samples=0
for application in "${applications[@]}"; do
    if [ "$application" = siltane ]; then
        with_samples=1
        build_targets+=(SiltaneSampleFuzzer)
    fi
done

# The compiler is chosen when the folder is first configured.
CC=clang CXX=clang++ \
    SUITE_CMAKE_OPTIONS="-DSUITE_BUILD_FUZZERS=ON -DSUITE_BUILD_TESTS=OFF -DSUITE_BUILD_BENCHMARKS=OFF" \
    "$root/scripts/build.sh" "$build_dir" "${build_targets[@]}"

# Undefined behaviour ends a run like a crash does.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=0

# run <name> <fuzzer> <seed flags...> -- <libFuzzer flags...>
run() {
    local name="$1" fuzzer="$2"
    shift 2
    local own=()
    while [ "$1" != "--" ]; do
        own+=("$1")
        shift
    done
    shift

    local corpus="$build_dir/corpus/$name"
    local crashes="$build_dir/crashes/$name"
    local log="$build_dir/fuzz-$name.log"
    mkdir -p "$corpus" "$crashes"

    "$fuzzer" "${own[@]}" "--write-seeds=$corpus"

    echo "== $name: ${seconds} s (log: $log)"
    local status=0
    "$fuzzer" "${own[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$@" "$corpus" > "$log" 2>&1 || status=$?

    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec" "$log" || true
    if [ "$status" -ne 0 ]; then
        failed=1
        echo "$name: the fuzzer stopped (exit $status):"
        grep -E "ERROR:|runtime error:|non-finite|timeout|out-of-memory|Test unit written to" "$log" || tail -n 20 "$log"
    fi
}

for i in "${!applications[@]}"; do
    # An input takes milliseconds; one that takes ten seconds has hung the processor.
    run "${applications[$i]}" "$build_dir/${applications[$i]}/${targets[$i]}" -- \
        -max_len=16384 -timeout=10
done

# Files of up to 64 KiB. Reading one and playing a few blocks takes milliseconds,
# and a file that small needs a few megabytes: one allocation over 256 MiB, or a
# process over 2 GiB, is a header the loader believed.
if [ "$with_samples" -eq 1 ]; then
    for format in "${sample_formats[@]}"; do
        run "siltane-sample-$format" "$build_dir/siltane/SiltaneSampleFuzzer" "--format=$format" -- \
            -max_len=65536 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256
    done
fi

exit $failed
