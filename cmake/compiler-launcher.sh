#!/usr/bin/env bash
# Runs one compile through ccache: compiler-launcher.sh <ccache> <compiler> <args...>
#
# A precompiled header is compiled here, never taken from the cache, and a checksum
# file is written beside it (<header>.gch.sum). ccache hashes that file instead of the
# header's bytes (pch_external_checksum), which differ from one compile to the next,
# so the files compiled with the header come from the cache in a fresh clone too.
# The checksum covers what the header is made of: the compiler, the command line and
# the header's preprocessed text, with the source folder's path taken out of both
# (so two clones agree) and the date and time macros held still.
set -euo pipefail

ccache=$1
shift

output=
previous=
for arg in "$@"; do
    if [ "$previous" = "-o" ]; then
        output=$arg
    fi
    previous=$arg
done

case "$output" in
    *.gch) ;;
    # clang's precompiled header (the fuzzing build): compiled, not cached; the files
    # compiled with it are cached by its own bytes.
    *.pch) exec "$@" ;;
    *) exec "$ccache" "$@" ;;
esac

rm -f "$output.sum"
"$@"

# The same command preprocessing only: the output, dependency and object options go.
compiler=$1
shift
preprocess=()
skip_next=0
for arg in "$@"; do
    if [ $skip_next -eq 1 ]; then
        skip_next=0
        continue
    fi
    case "$arg" in
        -o | -MF | -MT | -MQ) skip_next=1 ;;
        -c | -MD | -MMD) ;;
        *) preprocess+=("$arg") ;;
    esac
done

root=${CCACHE_BASEDIR:-/nonexistent}
{
    "$compiler" --version
    printf '%s\n' "${preprocess[@]}"
    "$compiler" "${preprocess[@]}" -E -Wno-builtin-macro-redefined \
        '-D__DATE__="Jan  1 2000"' '-D__TIME__="00:00:00"' '-D__TIMESTAMP__="Sat Jan  1 00:00:00 2000"'
} | sed "s|$root|@SOURCE@|g" | sha256sum > "$output.sum.tmp"
mv "$output.sum.tmp" "$output.sum"
