# Sourced by the install tests: check <description> <command...> runs the command,
# prints "ok: ..." or "FAILED: ..." and counts the failures in $failures.
failures=0
check() { # description, command...
    local description="$1"
    shift
    if "$@"; then
        echo "ok: $description"
    else
        echo "FAILED: $description" >&2
        failures=$((failures + 1))
    fi
}
