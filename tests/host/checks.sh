# Sourced by the install and package checks: a line per check, a count of failures, and a fresh
# work folder. Needs $work set before sourcing.
rm -rf "$work"
mkdir -p "$work"

failures=0
ok()   { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
exists() { if [ -e "$2" ]; then ok "$1"; else fail "$1 ($2 is missing)"; fi; }
runs() {
    local what=$1; shift
    if "$@" > "$work/run.log" 2>&1; then ok "$what"; else cat "$work/run.log"; fail "$what"; fi
}

# The end of a check script: the count of failures and the exit status.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures checks failed"
        exit 1
    fi
    echo "all checks passed"
}
