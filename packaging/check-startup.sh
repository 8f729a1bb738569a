#!/usr/bin/env bash
# Whether an installed standalone program starts, for the install tests.
# Usage, on a display of its own: xvfb-run -a packaging/check-startup.sh PROGRAM TITLE [CLASS]
#
# Starts PROGRAM and waits for its window titled TITLE to be mapped (and, given CLASS,
# with that window class, which a desktop entry's StartupWMClass names), checks that it
# is still running a moment later, then interrupts it as Ctrl+C in a terminal does
# and waits for it to quit with status 0. The framework quits on an interrupt from
# its message loop, so a program whose loop hangs does not quit; one that hangs
# before its window never shows it. Every wait is bounded (at most 45 s in all): a
# hang is a failure, reported with the program's output, never a program that
# "keeps running".
set -uo pipefail

program="$1"
title="$2"
class="${3:-}"
log="$(mktemp)"
pid=

finish() {
    if [ -n "$pid" ]; then
        kill -KILL "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
    fi
    rm -f "$log"
}
trap finish EXIT

fail() {
    echo "FAILED: $1" >&2
    echo "---- output of $program ----" >&2
    cat "$log" >&2
    exit 1
}

# Running and not yet a zombie (kill -0 succeeds on an unreaped child).
running() {
    local state
    state="$(sed 's/.*) //' "/proc/$pid/stat" 2> /dev/null | cut -d' ' -f1)"
    [ -n "$state" ] && [ "$state" != Z ]
}

window=

# A top-level window with the title, mapped; its id in $window. No window manager runs here, so the
# top-level windows are the root's children; xwininfo -name does not find a title
# given only in UTF-8, which the framework sets, but the list shows it.
shown() {
    local id
    for id in $(xwininfo -root -children 2> /dev/null | awk -v name="\"$title\":" '$2 == name { print $1 }'); do
        if xwininfo -id "$id" 2> /dev/null | grep -q 'Map State: IsViewable'; then
            window="$id"
            return 0
        fi
    done
    return 1
}

command -v xwininfo > /dev/null || fail "xwininfo (x11-utils) is not installed"

"$program" > "$log" 2>&1 &
pid=$!

SECONDS=0
until shown; do
    running || fail "$program exited during start-up"
    [ "$SECONDS" -lt 30 ] || fail "$program showed no window titled \"$title\" within 30 s"
    sleep 0.1
done

if [ -n "$class" ]; then
    classes="$(xprop -id "$window" WM_CLASS 2> /dev/null)"
    grep -q "\"$class\"" <<< "$classes" || fail "the window's class is not \"$class\": $classes"
fi

sleep 2
running || fail "$program exited after showing its window"

kill -INT "$pid"
SECONDS=0
while running; do
    [ "$SECONDS" -lt 10 ] || fail "$program did not quit within 10 s of an interrupt: its message loop does not run"
    sleep 0.1
done
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "$program quit with status $status when interrupted"
echo "ok: $program showed its window and quit when interrupted"
