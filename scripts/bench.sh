#!/usr/bin/env bash
# Builds and runs every application's benchmark (stereo, 48 kHz, 256-sample blocks).
#
#   scripts/bench.sh [benchmark options...]    wall-clock time per frame
#   scripts/bench.sh --instructions [regex]    instructions per frame under callgrind,
#                                              for the cases whose name matches the regex
#   scripts/bench.sh --lv2                     instructions per frame of the LV2 builds'
#                                              run calls in a lilv host (the plug-in's
#                                              LV2 layer included; the host's own work
#                                              and the plug-in's message thread, which
#                                              count by the wall-clock time, left out),
#                                              for a few settings of each
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

product_of() { echo "$(tr '[:lower:]' '[:upper:]' <<< "${1:0:1}")${1:1}"; }

# Instructions callgrind counts while the command given runs (its output dropped);
# with CALLGRIND_ONLY set, only inside the functions it names (a callgrind pattern).
count_instructions() {
    local log status=0
    log="$(mktemp)"
    local only=()
    [ -n "${CALLGRIND_ONLY:-}" ] && only=("--toggle-collect=$CALLGRIND_ONLY")
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${only[@]}" --log-file="$log" "$@" > /dev/null 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$* failed under callgrind:" >&2
        cat "$log" >&2
    else
        sed -n 's/.*Collected : *\([0-9][0-9]*\).*/\1/p' "$log"
    fi
    rm -f "$log"
    return "$status"
}

mode=time
if [ "${1:-}" = "--lv2" ] || [ "${1:-}" = "--instructions" ]; then
    command -v valgrind > /dev/null || { echo "$1 needs valgrind (apt-get install valgrind)" >&2; exit 1; }
fi

if [ "${1:-}" = "--lv2" ]; then
    # application|case|parameter settings (id=value ...)
    lv2_cases=(
        "halvorn|defaults|"
        "vantrel|defaults|"
        "vantrel|fuzz, three bands|SEL=2 GAIN=18 CD=0.7 G_L=6 G_M=-9 G_H=4"
        "brennick|defaults (\"Mic\")|"
        "brennick|\"Line\"|isCabinetOn=0"
        "quarnel|defaults|"
        "quarnel|quantisation after modulation|degradation_type=1 bit_depth=6 pre_modulation=1 waveform=3"
    )
    lv2_targets=(SuiteLv2Throughput)
    for entry in "${lv2_cases[@]}"; do
        application="${entry%%|*}"
        lv2_targets+=("$(product_of "$application")_LV2")
    done
    mapfile -t lv2_targets < <(printf '%s\n' "${lv2_targets[@]}" | sort -u)
    "$root/scripts/build.sh" "$root/build" "${lv2_targets[@]}"

    for entry in "${lv2_cases[@]}"; do
        IFS='|' read -r application name settings <<< "$entry"
        product="$(product_of "$application")"
        bundles="$root/build/$application/${product}_artefacts/Release/LV2"
        uri="$(sed -n 's/^<\(.*\)>$/\1/p' "$bundles/$product.lv2/manifest.ttl" | head -n 1)"
        # The plug-in's run calls alone (lv2/Lv2Plugin.cpp).
        # shellcheck disable=SC2086
        short="$(CALLGRIND_ONLY='suite::lv2::PluginInstance::run(*' count_instructions "$root/build/testing/hosts/SuiteLv2Throughput" "$bundles" "$uri" 64 $settings)"
        # shellcheck disable=SC2086
        long="$(CALLGRIND_ONLY='suite::lv2::PluginInstance::run(*' count_instructions "$root/build/testing/hosts/SuiteLv2Throughput" "$bundles" "$uri" 320 $settings)"
        awk -v name="$product, $name" -v short="$short" -v long="$long" -v frames="$((256 * 256))" \
            'BEGIN { printf "%-48s %8.1f instructions per frame\n", name, (long - short) / frames }'
    done
    exit 0
fi

if [ "${1:-}" = "--instructions" ]; then
    mode=instructions
    shift
    case_filter="${1:-.}"
fi

mapfile -t benchmarks < <(cd "$root" && ls -d */benchmarks 2>/dev/null | cut -d/ -f1)
targets=()
for application in "${benchmarks[@]}"; do
    product="$(product_of "$application")"
    targets+=("${product}Benchmark")
done

"$root/scripts/build.sh" "$root/build" "${targets[@]}"

# Two runs that differ only in the number of blocks: start-up, preparation and the
# first ramps cancel in the difference, which belongs to steady-state blocks alone.
short_blocks=64
long_blocks=320
frames_per_block=256 # suite::benchmarking::benchmarkBlockSize

for application in "${benchmarks[@]}"; do
    product="$(product_of "$application")"
    binary="$root/build/$application/${product}Benchmark"
    echo "== $product"

    if [ "$mode" = time ]; then
        "$binary" "$@"
        continue
    fi

    mapfile -t cases < <("$binary" --benchmark_list_tests=true --benchmark_filter="$case_filter" 2> /dev/null)
    for name in "${cases[@]}"; do
        short="$(SUITE_BENCHMARK_BLOCKS="$short_blocks" count_instructions "$binary" --benchmark_filter="^${name}\$" --benchmark_min_time=0)"
        long="$(SUITE_BENCHMARK_BLOCKS="$long_blocks" count_instructions "$binary" --benchmark_filter="^${name}\$" --benchmark_min_time=0)"
        awk -v name="$name" -v short="$short" -v long="$long" -v frames="$(((long_blocks - short_blocks) * frames_per_block))" \
            'BEGIN { printf "%-28s %8.1f instructions per frame\n", name, (long - short) / frames }'
    done
done
