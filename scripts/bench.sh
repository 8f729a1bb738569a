#!/usr/bin/env bash
# Builds and runs every application's benchmark (stereo, 48 kHz, 256-sample blocks).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

mapfile -t benchmarks < <(cd "$root" && ls -d */benchmarks 2>/dev/null | cut -d/ -f1)
targets=()
for application in "${benchmarks[@]}"; do
    product="$(tr '[:lower:]' '[:upper:]' <<< "${application:0:1}")${application:1}"
    targets+=("${product}Benchmark")
done

"$root/scripts/build.sh" "$root/build" "${targets[@]}"

for application in "${benchmarks[@]}"; do
    product="$(tr '[:lower:]' '[:upper:]' <<< "${application:0:1}")${application:1}"
    echo "== $product"
    "$root/build/$application/${product}Benchmark" "$@"
done
