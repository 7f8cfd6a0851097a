#!/usr/bin/env python3
"""The test signal for the DAW run, its placement in an Ardour session, and the checks made on
Ardour's exports. Standard library only.

    daw_audio.py region                      prints where the region starts and its length
    daw_audio.py signal AUDIO_DIR            two mono 32-bit float WAVs, one per channel
    daw_audio.py place SESSION_FILE          adds their sources, a region and a playlist entry
    daw_audio.py check EXPORT_DIR AUDIO_DIR FORMAT
                                             checks every export, one line per check

The signal: 48 kHz, a harmonic tone (four partials at 1/k, 220 Hz on the left, 330 Hz on the right
so that a swapped or copied channel shows), silent for half a second around a single-sample click
1.5 s into the region. The region starts half a second into the session rather than at its
origin, so the dry export equal to the source files also shows that it sits where it was put.
"""
import cmath
import math
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "render"))
import wav_analysis  # noqa: E402  (the renderer tests' reader, shared)

RATE = 48000
START = RATE // 2                 # where the region starts on the timeline
LENGTH = 3 * RATE                 # samples in the region
CLICK = 3 * RATE // 2             # where the click is
GAP = (CLICK - RATE // 4, CLICK + RATE // 4)   # no tone here, so the click stands alone
FUNDAMENTALS = (220.0, 330.0)     # left, right
SOURCES = ("vorlan-signal-L.wav", "vorlan-signal-R.wav")
FADE = RATE // 100                # 10 ms tone fades, so the gap's edges do not click


def tone_gain(i):
    """The tone's envelope: full, fading out into the gap and back in after it."""
    if i < FADE:
        return i / FADE
    if i >= LENGTH - FADE:
        return (LENGTH - i) / FADE
    if GAP[0] - FADE <= i < GAP[0]:
        return (GAP[0] - i) / FADE
    if GAP[0] <= i < GAP[1]:
        return 0.0
    if GAP[1] <= i < GAP[1] + FADE:
        return (i - GAP[1]) / FADE
    return 1.0


def make_channel(f0):
    out = []
    for i in range(LENGTH):
        t = i / RATE
        x = sum(math.sin(2 * math.pi * k * f0 * t) / k for k in range(1, 5))
        out.append(0.2 * tone_gain(i) * x)
    out[CLICK] = 0.8
    return out


def write_mono_float(path, samples):
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    fact = struct.pack("<I", len(samples))
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt \
        + b"fact" + struct.pack("<I", 4) + fact + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_wav(path):
    """A WAV's channels as lists of floats, and its rate (read by sox, as the renderer's tests do)."""
    rate, channels = wav_analysis.read_audio(path)
    return channels, rate


def signal(audio_dir):
    os.makedirs(audio_dir, exist_ok=True)
    for name, f0 in zip(SOURCES, FUNDAMENTALS):
        write_mono_float(os.path.join(audio_dir, name), make_channel(f0))


def place(session_file):
    """Ardour 7 counts time in superclock units (282,240,000 a second), written "a<count>"."""
    with open(session_file, encoding="utf-8") as f:
        xml = f.read()
    ids = [int(v) for v in re.findall(r'\bid="(\d+)"', xml)]
    source_ids = (max(ids) + 1001, max(ids) + 1002)
    region_id, whole_id = max(ids) + 1003, max(ids) + 1004
    unit = 282240000 // RATE
    position = "a%d" % (START * unit)
    length = "a%d@%s" % (LENGTH * unit, position)   # a duration and where it starts: the region's place
    sources = "".join(
        '    <Source name="%s" type="audio" flags="" id="%d" captured-for="" take-id="" channel="0"'
        ' origin="" gain="1"/>\n' % (name, sid) for name, sid in zip(SOURCES, source_ids))

    def region(rid, name, whole):
        return ('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="0"'
                ' whole-file="%d" import="0" external="0" sync-marked="0" left-of-split="0"'
                ' right-of-split="0" hidden="0" position-locked="0" valid-transients="0"'
                ' start="a0" length="%s" position="%s" sync-position="a0" ancestral-start="a0"'
                ' ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" contents="0"'
                ' envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0"'
                ' fade-out-active="0" scale-amplitude="1" id="%d" type="audio" first-edit="nothing"'
                ' source-0="%d" source-1="%d" master-source-0="%d" master-source-1="%d"'
                ' channels="2"/>' % (name, 1 if whole else 0, length, position, rid, *source_ids, *source_ids))

    if "<Sources/>" not in xml or "<Regions/>" not in xml:
        raise SystemExit("place: the session already has sources or regions")
    xml = xml.replace("<Sources/>", "<Sources>\n%s  </Sources>" % sources, 1)
    xml = xml.replace("<Regions/>", "<Regions>\n    %s\n  </Regions>" % region(whole_id, "signal", True), 1)
    playlist = re.compile(r'(<Playlist id="\d+" name="signal" type="audio"[^>]*?)/>')
    if not playlist.search(xml):
        raise SystemExit("place: no empty playlist named 'signal' in the session")
    xml = playlist.sub(lambda m: m.group(1) + ">\n      " + region(region_id, "signal.1", False)
                       + "\n    </Playlist>", xml, count=1)
    with open(session_file, "w", encoding="utf-8") as f:
        f.write(xml)


def fft(x):
    """Iterative radix-2 FFT of a list whose length is a power of two."""
    n = len(x)
    a = [complex(v) for v in x]
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        half = size // 2
        for start in range(0, n, size):
            w = 1 + 0j
            for k in range(start, start + half):
                t = a[k + half] * w
                a[k + half] = a[k] - t
                a[k] += t
                w *= step
        size *= 2
    return a


WINDOW = 8192


def pitch(x, centre, size=WINDOW):
    """The frequency of the strongest spectral peak in a Hann-windowed stretch of `size` samples
    centred on `centre`, refined by a parabola through the log magnitudes around it. The tone's
    fundamental is its strongest partial (partials fall as 1/k)."""
    start = centre - size // 2
    seg = [x[start + i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / size)) for i in range(size)]
    mags = [abs(v) for v in fft(seg)[:size // 2]]
    lo = int(40.0 * size / RATE)
    k = max(range(lo, size // 2 - 1), key=lambda i: mags[i])
    a, b, c = (math.log(max(mags[i], 1e-30)) for i in (k - 1, k, k + 1))
    offset = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return (k + offset) * RATE / size


def semitones(f, f0):
    return 12.0 * math.log2(f / f0)


# Where pitch is measured: the middle of each stretch of tone, clear of the fades and the gap.
STEADY = ((FADE + WINDOW // 2 + RATE // 10, GAP[0] - FADE - WINDOW // 2),
          (GAP[1] + FADE + WINDOW // 2, LENGTH - FADE - WINDOW // 2 - RATE // 10))

# Pitch tolerances. The estimator reads the dry tones within a cent; the shifter's own accuracy is
# the engine tests' business. A tenth of a semitone still catches a value that reached the
# plug-in wrongly (a wrong range mapping, an off-by-one step, the default instead of the value).
STEADY_TOLERANCE = 0.1
# Under automation sweeping 8 semitones a second, a 4096-sample window spans 0.7 semitone and the
# shift lags the automation by the engine's window (about half a semitone here): one semitone.
SWEEP_TOLERANCE = 1.0
SWEEP_WINDOW = 4096
# Float rounding: the dry path through the plug-in (a delay line, or the engine at no shift)
# and Ardour's mixing in 32-bit float; an error of alignment by one sample is orders above it.
EQUAL_TOLERANCE = 1e-6
# The click's energy: its centroid within 1 ms of where it is in the source.
CLICK_TOLERANCE = RATE // 1000
CLICK_REACH = RATE // 12
# The quietest 10 ms of tone against the median (see check_level).
LEVEL_FLOOR = 0.5


class Checks:
    def __init__(self):
        self.failures = 0

    def __call__(self, ok, what):
        print("%s %s" % ("ok:  " if ok else "FAIL:", what))
        if not ok:
            self.failures += 1
        return ok


def max_difference(a, b):
    return max(max(abs(x - y) for x, y in zip(ca, cb)) for ca, cb in zip(a, b))


def click_centroid(x):
    """Where the energy of the click is: the energy-weighted mean time over the middle of the gap,
    clear of the tone's tails (the shifter smears a sound over its 120 ms window)."""
    lo, hi = CLICK - CLICK_REACH, CLICK + CLICK_REACH
    energy = [x[i] * x[i] for i in range(lo, hi)]
    total = sum(energy)
    return lo + sum(i * e for i, e in enumerate(energy)) / total if total > 0 else float("nan")


def check_steady(checks, name, channels, shift):
    for c, f0 in enumerate(FUNDAMENTALS):
        for lo, hi in STEADY:
            centre = (lo + hi) // 2
            got = semitones(pitch(channels[c], centre), f0)
            checks(abs(got - shift) <= STEADY_TOLERANCE,
                   "%s: channel %d at %.2f s shifts %+.2f semitones (want %+g +- %g)"
                   % (name, c + 1, (START + centre) / RATE, got, shift, STEADY_TOLERANCE))


def check_click(checks, name, channels):
    for c in range(2):
        offset = click_centroid(channels[c]) - CLICK
        checks(abs(offset) <= CLICK_TOLERANCE,
               "%s: channel %d click energy %+.1f samples from its place (want within %d)"
               % (name, c + 1, offset, CLICK_TOLERANCE))


def check_equal(checks, name, channels, reference, what="the dry export"):
    diff = max_difference(channels, reference)
    checks(diff <= EQUAL_TOLERANCE, "%s: equals %s sample for sample (largest difference %.3g, want <= %g)"
           % (name, what, diff, EQUAL_TOLERANCE))


def check_level(checks, name, channels):
    """No dropout: over each stretch of tone, clear of its fades and of the shifter's 120 ms
    smear, no 10 ms window below half the stretch's median RMS (a steady tone stays within 20%
    through the shifter, a dropout or a reset in mid-export falls to nothing)."""
    window, margin = RATE // 100, RATE * 13 // 100
    worst = 1.0
    for c in channels:
        for lo, hi in ((FADE + margin, GAP[0] - FADE - margin), (GAP[1] + FADE + margin, LENGTH - FADE - margin)):
            levels = [math.sqrt(sum(v * v for v in c[i:i + window]) / window) for i in range(lo, hi - window, window)]
            median = sorted(levels)[len(levels) // 2]
            worst = min(worst, min(levels) / median if median > 0 else 0.0)
    checks(worst >= LEVEL_FLOOR, "%s: the tone's level holds (quietest 10 ms at %.2f of the median, want >= %g)"
           % (name, worst, LEVEL_FLOOR))


def check_sweep(checks, name, channels):
    """The automation runs linearly from -12 at the region's start to +12 at its end."""
    worst = [0.0, 0.0]
    ok = True
    for lo, hi in STEADY:
        for centre in range(lo, hi + 1, RATE // 8):
            want = -12.0 + 24.0 * centre / LENGTH
            for c, f0 in enumerate(FUNDAMENTALS):
                got = semitones(pitch(channels[c], centre, SWEEP_WINDOW), f0)
                if abs(got - want) > SWEEP_TOLERANCE:
                    ok = checks(False, "%s: channel %d at %.2f s shifts %+.2f semitones, the automation says %+.2f"
                                % (name, c + 1, (START + centre) / RATE, got, want))
                worst[c] = max(worst[c], abs(got - want))
    checks(ok, "%s: the pitch follows the automation (largest distance %.2f / %.2f semitones on the"
               " two channels, want <= %g)" % (name, worst[0], worst[1], SWEEP_TOLERANCE))


# What each export (a folder of session.lua's) must show, besides being stereo, 48 kHz, the
# region's length and finite throughout: "dry" the source files as they are, "shift" a steady
# shift on both channels, "click" the click in its place, "sweep" the automation's pitch,
# "level" no dropout in the tone.
CASES = (
    ("dry", "dry (no plug-in)", {"source": True}),
    ("shift0", "SHIFT 0", {"dry": True, "click": True}),
    ("shift7", "SHIFT +7", {"shift": 7, "click": True, "level": True}),
    ("shift7_again", "SHIFT +7 exported again", {"shift": 7, "level": True}),
    ("bypass", "insert disabled at SHIFT +7", {"dry": True}),
    ("sweep", "automation -12 -> +12", {"sweep": True, "level": True}),
    ("saved", "SHIFT -5 before the save", {"shift": -5, "level": True}),
    ("reloaded", "after save, close and load", {"shift": -5, "level": True}),
)


def load_export(checks, folder, name):
    files = sorted(f for f in os.listdir(folder) if f.endswith(".wav")) if os.path.isdir(folder) else []
    if not checks(len(files) == 1, "%s: Ardour wrote one WAV file" % name):
        return None
    channels, rate = read_wav(os.path.join(folder, files[0]))
    shape_ok = len(channels) == 2 and rate == RATE and all(len(c) == LENGTH for c in channels)
    finite = shape_ok and all(math.isfinite(v) for c in channels for v in c)
    checks(finite, "%s: stereo, %d Hz, %d samples, every sample finite" % (name, RATE, LENGTH))
    return channels if finite else None


def check(export_dir, audio_dir, fmt):
    checks = Checks()
    exports = {key: load_export(checks, os.path.join(export_dir, key), name) for key, name, _ in CASES}
    if any(channels is None for channels in exports.values()):
        return checks.failures

    source = []
    for file in SOURCES:
        source += read_wav(os.path.join(audio_dir, file))[0]
    for key, name, want in CASES:
        channels = exports[key]
        if "source" in want:
            check_equal(checks, name, channels, source, "the source files")
        if "dry" in want:
            check_equal(checks, name, channels, exports["dry"])
        if "shift" in want:
            check_steady(checks, name, channels, want["shift"])
        if "click" in want:
            check_click(checks, name, channels)
        if "sweep" in want:
            check_sweep(checks, name, channels)
        if "level" in want:
            check_level(checks, name, channels)

    # The same session exported twice (both checked above). They are identical only if the host
    # resets the plug-in the same number of samples ahead of each export's audio: an STFT's frames
    # fall on the audio where that count puts them. Ardour 7.3 makes no call to an LV2 plug-in
    # between exports; it deactivates and activates a VST3 plug-in (its setProcessing(false)
    # reaches our reset()) from its audio thread near the end of each export, at a block that
    # varies from run to run, so identical VST3 exports are usual but not certain. What happened
    # is reported, not asserted.
    diff = max_difference(exports["shift7"], exports["shift7_again"])
    print("info: %s: two exports of the same session %s (largest difference %.3g)"
          % (fmt, "are identical" if diff <= EQUAL_TOLERANCE else "differ", diff))
    return checks.failures


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "region" and len(sys.argv) == 2:
        print(START, LENGTH)
    elif command == "signal" and len(sys.argv) == 3:
        signal(sys.argv[2])
    elif command == "place" and len(sys.argv) == 3:
        place(sys.argv[2])
    elif command == "check" and len(sys.argv) == 5:
        failures = check(sys.argv[2], sys.argv[3], sys.argv[4])
        print("all checks passed" if failures == 0 else "%d checks failed" % failures)
        sys.exit(1 if failures else 0)
    else:
        raise SystemExit(__doc__)
