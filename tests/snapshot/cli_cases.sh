#!/usr/bin/env bash
# Command-line tests for vorlan-snapshot, run without a display.
#
#   cli_cases.sh PATH/TO/vorlan-snapshot WORK_DIR
#
# Needs python3 (standard library only). WORK_DIR is emptied first. Prints one line per case and
# exits 1 if any case failed.
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 PATH/TO/vorlan-snapshot WORK_DIR" >&2
    exit 2
fi

tool="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$2"
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2

failures=0

# The width and height of a PNG file, from its header.
png_size() {
    python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n"
print("%dx%d" % struct.unpack(">II", data[16:24]))' "$1" 2> /dev/null
}

expect_picture() { # name expected-size args...
    local name="$1" size="$2"
    shift 2
    rm -f out.png
    env -u DISPLAY -u WAYLAND_DISPLAY "$tool" "$@" > out.log 2>&1
    local rc=$? got
    got="$(png_size out.png)"
    if [ $rc -eq 0 ] && [ "$got" = "$size" ]; then
        echo "ok   $name"
    else
        echo "FAIL $name: exit $rc, picture '${got}', expected $size"
        cat out.log
        failures=$((failures + 1))
    fi
}

expect_usage_error() { # name args...
    local name="$1"
    shift
    rm -f out.png
    env -u DISPLAY -u WAYLAND_DISPLAY "$tool" "$@" > out.log 2>&1
    local rc=$?
    if [ $rc -eq 2 ] && [ ! -e out.png ] && grep -q "usage:" out.log; then
        echo "ok   $name"
    else
        echo "FAIL $name: exit $rc (expected 2 with the usage, no picture)"
        failures=$((failures + 1))
    fi
}

expect_picture "defaults, scale 1" 405x540 out.png
expect_picture "scale 2 with everything on" 810x1080 --scale 2 --shift -7.5 --drift --glide --formant --level 1 --ms 200 out.png
expect_picture "no timer time" 405x540 --ms 0 --shift 12 out.png
expect_picture "a shift too small to read is 0" 405x540 --ms 0 --shift 1e-999 out.png

expect_usage_error "scale 3" --scale 3 out.png
expect_usage_error "shift beyond the range" --shift 13 out.png
expect_usage_error "shift not a number" --shift abc out.png
expect_usage_error "shift with an exponent beyond any integer" --shift 1e4294967297 out.png
expect_usage_error "level beyond double's range" --level -1e999 out.png
expect_usage_error "level beyond 1" --level 1.5 out.png
expect_usage_error "fractional milliseconds" --ms 2.5 out.png
expect_usage_error "value missing" out.png --ms
expect_usage_error "unknown option" --loud out.png
expect_usage_error "two outputs" out.png other.png
expect_usage_error "no output" --drift

env -u DISPLAY "$tool" "$work/no/such/dir/out.png" > out.log 2>&1
rc=$?
if [ $rc -eq 1 ]; then
    echo "ok   unwritable output"
else
    echo "FAIL unwritable output: exit $rc, expected 1"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ]
