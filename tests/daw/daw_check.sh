#!/usr/bin/env bash
# The plug-in in a real DAW: Ardour 7 with no display and no sound card, through its headless Lua
# session tool (ardour7-lua) on its dummy audio backend. A fresh 48 kHz session gets a stereo track
# holding a test signal (a harmonic tone and a click, daw_audio.py); Ardour exports it dry, then
# through the plug-in at SHIFT 0 and +7 (twice, with a locate between), with the plug-in's insert
# disabled, under automation from -12 to +12 and at -5; the session is saved, closed and loaded
# again and exported once more. daw_audio.py checks the exports.
# Exits 77 (a skip) only where Ardour's headless tool, its dummy backend or (for VST3) its scanner
# is not installed.
# usage: daw_check.sh LV2|VST3 PATH/TO/BUNDLE WORK_DIR
set -euo pipefail

format="$1"
bundle="$(cd "$2" && pwd)"
work="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ardour_lib=/usr/lib/ardour7

skip() { echo "SKIP: $1"; exit 77; }
command -v ardour7-lua > /dev/null || skip "ardour7-lua is not installed (Debian package ardour)"
[ -f "$ardour_lib/backends/libdummy_audiobackend.so" ] || skip "Ardour's dummy audio backend is not installed"
if [ "$format" = VST3 ]; then
    [ -x "$ardour_lib/ardour-vst3-scanner" ] || skip "Ardour's VST3 scanner is not installed"
fi
command -v python3 > /dev/null || { echo "FAIL: python3 is not installed"; exit 1; }

case "$format" in
    LV2) plugin="urn:vorlan:pitch" ;;
    VST3) plugin="VORLAN" ;;
    *) echo "usage: daw_check.sh LV2|VST3 BUNDLE WORK_DIR" >&2; exit 2 ;;
esac

rm -rf "$work"
mkdir -p "$work/home" "$work/config/ardour7/export" "$work/cache" "$work/exports"

# A private home and configuration: nothing read from or written to the user's Ardour settings.
# Debian's Ardour hides the dummy backend unless the configuration says otherwise.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/home"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export JACK_NO_START_SERVER=1
# Ardour 7.3 aborts now and then at session save or close on CPUs with AVX-512 (fixed in later
# Ardour); its FPU flags without the AVX-512 bit keep it on its AVX routines.
export ARDOUR_FPU_FLAGS=95
cat > "$work/config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
# 32-bit float WAV at the session's rate, no dither, no normalising: Ardour's own "BWAV 32float
# Export" format, through a preset of ours (the stock presets dither to 16 bits or resample).
cp "$here/vorlan-test.preset" "$work/config/ardour7/export/"

# Only our bundle in the format's search path (a folder of its own, holding a link to it).
# Ardour reads VST3 plug-ins from its scan cache, which its scanner writes.
mkdir -p "$work/plugins"
if [ "$format" = LV2 ]; then
    ln -s "$bundle" "$work/plugins/VORLAN.lv2"
    export LV2_PATH="$work/plugins"
else
    ln -s "$bundle" "$work/plugins/VORLAN.vst3"
    export VST3_PATH="$work/plugins"
    LD_LIBRARY_PATH="$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        timeout -k 5 60 "$ardour_lib/ardour-vst3-scanner" -f -q "$work/plugins/VORLAN.vst3" > "$work/scan.log" 2>&1 ||
        { echo "FAIL: Ardour's VST3 scanner could not read the bundle"; cat "$work/scan.log"; exit 1; }
fi

session="$work/session"
export VORLAN_DAW_SESSION="$session" VORLAN_DAW_EXPORTS="$work/exports" VORLAN_DAW_FORMAT="$format"
export VORLAN_DAW_PLUGIN="$plugin" VORLAN_DAW_PRESET="b3c1e6f4-8d2a-4f7b-a5e9-1c0d3b6a9f21"
read -r VORLAN_DAW_START VORLAN_DAW_LENGTH < <(python3 "$here/daw_audio.py" region)
[ -n "${VORLAN_DAW_LENGTH:-}" ] || { echo "FAIL: daw_audio.py gave no region"; exit 1; }
export VORLAN_DAW_START VORLAN_DAW_LENGTH

# One ardour7-lua run of session.lua. A step counts when the script said it was done: everything
# it made (the saved session file, the exports) is complete by then and checked on its own below.
# Ardour 7.3 may still crash in its own teardown after that; such an exit is reported, not failed.
run_step() {
    local step="$1" status=0
    VORLAN_DAW_STEP="$step" timeout -k 5 120 ardour7-lua "$here/session.lua" > "$work/$step.log" 2>&1 || status=$?
    grep -E "^(exported|plug-in|shift control)" "$work/$step.log" | sed 's/^/      /' || true
    if ! grep -qx "step done: $step" "$work/$step.log"; then
        echo "FAIL: Ardour did not finish the step '$step' (exit status $status)"
        cat "$work/$step.log"
        exit 1
    fi
    if [ "$status" -ne 0 ]; then
        echo "note: ardour7-lua exited with status $status after finishing '$step' (in Ardour's teardown)"
    fi
    echo "ok:   Ardour step '$step'"
}

run_step create
audio="$session/interchange/session/audiofiles"
python3 "$here/daw_audio.py" signal "$audio"
python3 "$here/daw_audio.py" place "$session/session.ardour"
run_step dry
run_step cases
run_step reload

python3 "$here/daw_audio.py" check "$work/exports" "$audio" "$format"
