#!/usr/bin/env bash
# Builds and runs every application's benchmark (stereo, 48 kHz, 256-sample blocks).
#
#   scripts/bench.sh [benchmark options...]    wall-clock time per frame
#   scripts/bench.sh --instructions [regex]    instructions per frame under callgrind,
#                                              for the cases whose name matches the regex
#   scripts/bench.sh --lv2                     instructions and wall-clock time per frame
#                                              of the LV2 builds' run calls in a lilv
#                                              host (the plug-in's LV2 layer included;
#                                              the host's own work and the plug-in's
#                                              message thread, which count by the
#                                              wall-clock time, left out), for a few
#                                              settings of each, at blocks of 32, 64,
#                                              256 and 1024 frames (SUITE_LV2_BLOCKS),
#                                              beside the Debian peers installed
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
    # A peer that aborts while it shuts down (samplv1's Qt thread) has been counted;
    # the figure stands, with a word.
    if grep -q "Collected : *[0-9]" "$log"; then
        sed -n 's/.*Collected : *\([0-9][0-9]*\).*/\1/p' "$log"
        [ "$status" -eq 0 ] || echo "(a run exited with status $status after it was counted: $*)" >&2
        status=0
    else
        echo "$* failed under callgrind:" >&2
        cat "$log" >&2
    fi
    rm -f "$log"
    return "$status"
}

mode=time
if [ "${1:-}" = "--lv2" ] || [ "${1:-}" = "--instructions" ]; then
    command -v valgrind > /dev/null || { echo "$1 needs valgrind (apt-get install valgrind)" >&2; exit 1; }
fi

if [ "${1:-}" = "--lv2" ]; then
    # Every case at every block length, beside the Debian peer that does the nearest
    # work where it is installed (apt-get install calf-plugins guitarix-lv2
    # lsp-plugins-lv2 samplv1-lv2 mda-lv2).
    blocks=(${SUITE_LV2_BLOCKS:-32 64 256 1024})

    # Siltane idle holds a sound: 2 s of stereo noise at 48 kHz, loaded through its
    # saved state as a host restores it (samplv1 beside it gets the same file).
    sound_dir="$(mktemp -d)"
    trap 'rm -rf "$sound_dir"' EXIT
    python3 - "$sound_dir" << 'PY'
import random, struct, sys, wave
folder = sys.argv[1]
rng = random.Random(1)
with wave.open(folder + "/noise.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(rng.uniform(-8000, 8000))) for _ in range(2 * 96000)))
text = ('<?xml version="1.0" encoding="UTF-8"?> <parent><file path="%s/noise.wav"/></parent>' % folder).encode()
with open(folder + "/siltane.state", "wb") as f:
    f.write(b"VC2!" + struct.pack("<I", len(text)) + text + b"\0")
with open(folder + "/samplv1.state", "w") as f:
    f.write("http://samplv1.sourceforge.net/lv2#P101_SAMPLE_FILE http://lv2plug.in/ns/ext/atom#Path %s/noise.wav\n" % folder)
PY

    # application|case|parameter settings (id=value ...)|state file (SUITE_LV2_JUCE_STATE)
    lv2_cases=(
        "siltane|idle, a 2 s sound loaded||$sound_dir/siltane.state"
        "halvorn|defaults|"
        "vantrel|defaults|"
        "vantrel|fuzz, three bands|SEL=2 GAIN=18 CD=0.7 G_L=6 G_M=-9 G_H=4"
        "brennick|defaults (\"Mic\")|"
        "brennick|\"Line\"|isCabinetOn=0"
        "quarnel|defaults|"
        "quarnel|quantisation after modulation|degradation_type=1 bit_depth=6 pre_modulation=1 waveform=3"
    )
    # application|peer|URI, from /usr/lib/lv2, at its defaults|state file (SUITE_LV2_STATE)
    lv2_peers=(
        "halvorn|MDA RingMod|http://drobilla.net/plugins/mda/RingMod"
        "vantrel|Calf Equalizer 5 Band|http://calf.sourceforge.net/plugins/Equalizer5Band"
        "brennick|Guitarix GxAmp (stereo)|http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST"
        "brennick|LSP Impulse Responses (stereo)|http://lsp-plug.in/plugins/lv2/impulse_responses_stereo"
        "quarnel|MDA Degrade|http://drobilla.net/plugins/mda/Degrade"
        "siltane|samplv1, the same sound loaded|http://samplv1.sourceforge.net/lv2|$sound_dir/samplv1.state"
    )
    lv2_targets=(SuiteLv2Throughput)
    for entry in "${lv2_cases[@]}"; do
        application="${entry%%|*}"
        lv2_targets+=("$(product_of "$application")_LV2")
    done
    mapfile -t lv2_targets < <(printf '%s\n' "${lv2_targets[@]}" | sort -u)
    "$root/scripts/build.sh" "$root/build" "${lv2_targets[@]}"

    host="$root/build/testing/hosts/SuiteLv2Throughput"
    # Qt-based peers draw nothing here but need a platform.
    export QT_QPA_PLATFORM=offscreen
    # One core, the last, for the wall-clock rounds.
    core="$(($(nproc) - 1))"

    # A row: its name, the LV2 folder, the URI, the parameter settings and the state
    # to start from (VARIABLE=file, or nothing).
    rows=()
    add_row() { rows+=("$(printf '%s|' "$@")"); }
    # In the subshell of one run: the state to start from, where the row has one.
    with_state() { [ -z "$1" ] || export "${1?}"; }
    bundle_of() {
        local product
        product="$(product_of "$1")"
        echo "$root/build/$1/${product}_artefacts/Release/LV2"
    }
    uri_of() { sed -n 's/^<\(.*\)>$/\1/p' "$(bundle_of "$1")/$(product_of "$1").lv2/manifest.ttl" | head -n 1; }
    for entry in "${lv2_cases[@]}"; do
        IFS='|' read -r application name settings state <<< "$entry"
        add_row "$(product_of "$application"), $name" "$(bundle_of "$application")" "$(uri_of "$application")" \
            "$settings" "${state:+SUITE_LV2_JUCE_STATE=$state}"
    done
    for entry in "${lv2_peers[@]}"; do
        IFS='|' read -r application name uri state <<< "$entry"
        if ! "$host" /usr/lib/lv2 "$uri" 1 2>&1 | grep -q "LV2 test host:"; then
            add_row "  peer of $(product_of "$application"): $name" /usr/lib/lv2 "$uri" "" "${state:+SUITE_LV2_STATE=$state}"
        else
            echo "(peer $name not installed or not loadable: left out)" >&2
        fi
    done

    # Instructions per frame of the run calls: 64 and 320 blocks, the difference.
    declare -A instructions walltime
    for row in "${rows[@]}"; do
        IFS='|' read -r name dir uri settings state <<< "$row"
        for block in "${blocks[@]}"; do
            # shellcheck disable=SC2086
            short="$(with_state "$state"; SUITE_LV2_BLOCK=$block CALLGRIND_ONLY=suite_lv2_host_run_plugin count_instructions "$host" "$dir" "$uri" 64 $settings)"
            # shellcheck disable=SC2086
            long="$(with_state "$state"; SUITE_LV2_BLOCK=$block CALLGRIND_ONLY=suite_lv2_host_run_plugin count_instructions "$host" "$dir" "$uri" 320 $settings)"
            instructions["$name|$block"]="$(awk -v s="$short" -v l="$long" -v f="$((256 * block))" 'BEGIN { printf "%.1f", (l - s) / f }')"
        done
    done

    # Wall-clock ns per frame: three rounds over every row in turn, the fastest kept,
    # so ours and the peers' share the machine's moods; about a million frames a run.
    for round in 1 2 3; do
        for row in "${rows[@]}"; do
            IFS='|' read -r name dir uri settings state <<< "$row"
            for block in "${blocks[@]}"; do
                # shellcheck disable=SC2086
                ns="$(with_state "$state"; SUITE_LV2_TIME=1 SUITE_LV2_BLOCK=$block taskset -c "$core" "$host" "$dir" "$uri" $((1048576 / block)) $settings 2> /dev/null | tail -n 1)"
                previous="${walltime["$name|$block"]:-}"
                if [ -z "$previous" ] || awk -v a="$ns" -v b="$previous" 'BEGIN { exit !(a < b) }'; then
                    walltime["$name|$block"]="$ns"
                fi
            done
        done
    done

    printf '%-56s' "LV2 run calls, 48 kHz, stereo noise"
    for block in "${blocks[@]}"; do printf '%9s' "$block"; done
    printf '   | wall ns per frame at'
    for block in "${blocks[@]}"; do printf '%7s' "$block"; done
    printf '\n%-56s' "  (instructions per frame at each block length)"
    printf '\n'
    for row in "${rows[@]}"; do
        IFS='|' read -r name _ <<< "$row"
        printf '%-56s' "$name"
        for block in "${blocks[@]}"; do printf '%9s' "${instructions["$name|$block"]}"; done
        printf '   |                     '
        for block in "${blocks[@]}"; do printf '%7.2f' "${walltime["$name|$block"]}"; done
        printf '\n'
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

    # A regex that names the application picks all its cases.
    filter="$case_filter"
    grep -Eq -- "$case_filter" <<< "$product" && filter=.
    mapfile -t cases < <("$binary" --benchmark_list_tests=true --benchmark_filter="$filter" 2> /dev/null)
    for name in "${cases[@]}"; do
        short="$(SUITE_BENCHMARK_BLOCKS="$short_blocks" count_instructions "$binary" --benchmark_filter="^${name}\$" --benchmark_min_time=0)"
        long="$(SUITE_BENCHMARK_BLOCKS="$long_blocks" count_instructions "$binary" --benchmark_filter="^${name}\$" --benchmark_min_time=0)"
        awk -v name="$name" -v short="$short" -v long="$long" -v frames="$(((long_blocks - short_blocks) * frames_per_block))" \
            'BEGIN { printf "%-28s %8.1f instructions per frame\n", name, (long - short) / frames }'
    done
done
