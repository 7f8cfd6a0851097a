#!/usr/bin/env bash
# The plug-in in a real LV2 host: jalv (console) on a private dummy JACK server, a sine fed into
# both inputs, the shift set to +12 from jalv's command line. Checks that it instantiates with its
# four audio ports, runs the whole time without an error or warning from jalv, sounds an octave
# above its input, and exits cleanly when its console closes. Needs no audio hardware, D-Bus or
# realtime rights; every step is bounded and the server is always shut down.
# usage: jalv_run.sh PATH/TO/VORLAN.lv2 WORK_DIR
set -euo pipefail

bundle="$(cd "$1" && pwd)"
work="$2"
uri="urn:vorlan:pitch"
client="vorlan-lv2"
seconds=3          # recorded audio
shift_control="vorlan_pitch_SHIFT"

for tool in jackd jalv jack_lsp jack_connect jack_rec jack_simple_client python3 timeout; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"

LV2_PATH="$(dirname "$bundle")"
export LV2_PATH
# A server of our own: parallel runs and a user's JACK never meet, and no client may start the
# default server behind our back or ask D-Bus for an audio device.
export JACK_DEFAULT_SERVER="vorlan-lv2-$$"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

failures=0
check() {
    local what="$1"; shift
    if "$@"; then echo "ok:   $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

jackd_pid="" source_pid="" jalv_pid=""
stop() {
    local pid
    # Clients first, one at a time, then the server. Each runs under `timeout -k`, which passes
    # our TERM on and follows it with KILL, so a process that hangs on the way out (a client
    # whose server has gone does) cannot hold us up.
    for pid in $jalv_pid $source_pid $jackd_pid; do
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    done
    jalv_pid="" source_pid="" jackd_pid=""
}
trap 'exec 3>&- 2> /dev/null || true; stop' EXIT
trap 'exit 1' INT TERM HUP

fail_now() {
    echo "FAIL: $1"
    for log in jackd jalv source; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log"; cat "$work/$log.log"; }
    done
    exit 1
}

# Waits up to ten seconds for a port to appear, giving up early if the process that should
# make it (when given) has gone.
wait_port() {
    local _
    for _ in $(seq 50); do
        timeout -k 3 10 jack_lsp 2> /dev/null | grep -qx "$1" && return 0
        if [ -n "${2:-}" ] && ! kill -0 "$2" 2> /dev/null; then return 1; fi
        sleep 0.2
    done
    return 1
}

timeout -k 3 90 jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
server_up=false
for _ in $(seq 50); do
    if timeout -k 3 10 jack_lsp > /dev/null 2>&1; then server_up=true; break; fi
    kill -0 "$jackd_pid" 2> /dev/null || break
    sleep 0.2
done
$server_up || fail_now "the dummy JACK server did not come up"

# JACK's example client: a steady sine on each of its two outputs.
timeout -k 3 60 jack_simple_client vorlan-sine "$JACK_DEFAULT_SERVER" > "$work/source.log" 2>&1 &
source_pid=$!
wait_port "vorlan-sine:output1" "$source_pid" || fail_now "the sine source did not start"

# jalv reads console commands until its input closes; fd 3 holds it open for the run (opened
# read-write, so opening never waits for jalv). jalv names our parameters after their URIs
# (urn:vorlan:pitch:SHIFT becomes vorlan_pitch_SHIFT). jalv 1.6 hands control changes, the -c
# values included, to the plug-in only while "a UI is shown": -s does that, and as the console
# cannot embed our X11 editor, it shows none.
mkfifo "$work/console"
timeout -k 3 60 jalv -n "$client" -x -s -c "$shift_control=12" "$uri" < "$work/console" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 3<> "$work/console"

ports_ok=true
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    wait_port "$client:$port" "$jalv_pid" || { ports_ok=false; break; }
done
$ports_ok || fail_now "jalv did not bring up the plug-in's four audio ports"
echo "ok:   jalv instantiated $uri with its four audio ports"

for side in 1 2; do
    timeout -k 3 10 jack_connect "vorlan-sine:output$side" "$client:audio_in_$side" ||
        fail_now "could not connect the sine to $client:audio_in_$side"
done

# Input and output side by side, after the plug-in has run for a moment.
sleep 1
timeout -k 3 $((seconds + 15)) jack_rec -f "$work/run.wav" -d "$seconds" -b 16 \
    vorlan-sine:output1 vorlan-sine:output2 "$client:audio_out_1" "$client:audio_out_2" \
    > "$work/rec.log" 2>&1 || fail_now "jack_rec failed: $(cat "$work/rec.log")"

check "jalv ran the whole time" bash -c 'kill -0 "$1" && timeout -k 3 10 jack_lsp 2> /dev/null | grep -qx "$2:audio_out_1"' _ "$jalv_pid" "$client"

# Closing the console is jalv's way out; it must leave on its own, with status 0.
exec 3>&-
jalv_status=0
wait "$jalv_pid" || jalv_status=$?
jalv_pid=""
check "jalv exited cleanly (status $jalv_status)" test "$jalv_status" -eq 0
check "jalv names the plug-in and its client" bash -c \
    'grep -q "^Plugin: *$1$" "$3" && grep -q "^JACK Name: *$2$" "$3"' _ "$uri" "$client" "$work/jalv.log"
check "jalv reports no error or warning" bash -c '! grep -Eiq "error|warning|fail|not supported" "$1"' _ "$work/jalv.log"

# Each channel's frequency (median period between rising zero crossings, so a dropped buffer
# does not move it) and RMS. Pitch accuracy is the engine's tests' business; here the octave only
# shows that the shift set in jalv reached the plug-in.
python3 - "$work/run.wav" > "$work/tones.txt" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1])
n, rate = w.getnchannels(), w.getframerate()
assert w.getsampwidth() == 2
raw = w.readframes(w.getnframes())
data = struct.unpack("<%dh" % (len(raw) // 2), raw)
for c in range(n):
    x = [v / 32768.0 for v in data[c::n]]
    rms = math.sqrt(sum(v * v for v in x) / max(1, len(x)))
    ups = [i + x[i] / (x[i] - x[i + 1]) for i in range(len(x) - 1) if x[i] < 0 <= x[i + 1]]
    periods = sorted(b - a for a, b in zip(ups, ups[1:]))
    hz = rate / periods[len(periods) // 2] if periods else 0.0
    print("%.1f %.4f" % (hz, rms))
PY
mapfile -t tones < "$work/tones.txt"
for side in 1 2; do
    read -r in_hz in_rms <<< "${tones[side - 1]}"
    read -r out_hz out_rms <<< "${tones[side + 1]}"
    echo "      channel $side: input $in_hz Hz RMS $in_rms, output $out_hz Hz RMS $out_rms"
    check "channel $side sounds (output RMS above a tenth of the input's)" \
        awk -v i="$in_rms" -v o="$out_rms" 'BEGIN { exit !(i > 0.01 && o > 0.1 * i) }'
    check "channel $side is an octave up (output/input frequency 2 +- 5%)" \
        awk -v i="$in_hz" -v o="$out_hz" 'BEGIN { exit !(i > 0 && o / i > 1.9 && o / i < 2.1) }'
done

stop
check "the dummy JACK server is gone" bash -c '! timeout -k 3 10 jack_lsp > /dev/null 2>&1'

if [ "$failures" -eq 0 ]; then echo "all checks passed"; else
    echo "--- jalv.log"; cat "$work/jalv.log"
    echo "$failures checks failed"; exit 1
fi
