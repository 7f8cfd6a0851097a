#!/usr/bin/env python3
"""Small measurements on audio files for the vorlan-render CLI tests (standard library only;
sox decodes the files, so WAV, AIFF and FLAC all read the same way).

    wav_analysis.py clicks OUT RATE SECONDS TIME:AMPLITUDE...   write a mono 16-bit WAV of single-sample clicks
    wav_analysis.py tone FILE HZ [HZ]                           each channel holds one sinusoid at HZ (one per channel)
    wav_analysis.py lag IN OUT MAXLAG                           lag of OUT against IN at the correlation peak
    wav_analysis.py difference IN OUT LAG                       largest |OUT[n + LAG] - IN[n]|

Checks print what they measured and exit 1 when it is wrong.
"""

import array
import math
import struct
import subprocess
import sys
import wave


def read_audio(path):
    """Returns (sample rate, [channel samples as floats])."""
    rate = int(float(subprocess.check_output(["soxi", "-r", path], text=True).strip()))
    channels = int(subprocess.check_output(["soxi", "-c", path], text=True).strip())
    raw = subprocess.check_output(["sox", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-"])
    data = array.array("f")
    data.frombytes(raw)
    if sys.byteorder == "big":
        data.byteswap()
    return rate, [list(data[c::channels]) for c in range(channels)]


def write_clicks(path, rate, seconds, clicks):
    samples = [0.0] * int(round(rate * seconds))
    for click in clicks:
        time, amplitude = (float(v) for v in click.split(":"))
        samples[int(round(time * rate))] = amplitude
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples))


def sinusoid_amplitude(x, rate, frequency):
    """Amplitude of the sinusoid at `frequency` in x (Hann-windowed single-bin DFT)."""
    n = len(x)
    step = 2.0 * math.pi * frequency / rate
    re = im = wsum = 0.0
    for i, v in enumerate(x):
        w = 0.5 - 0.5 * math.cos(2.0 * math.pi * i / n)
        re += w * v * math.cos(step * i)
        im -= w * v * math.sin(step * i)
        wsum += w
    return 2.0 * math.hypot(re, im) / wsum


def strongest_near(x, rate, expected):
    """The frequency within 3% of `expected` with the largest amplitude, and that amplitude."""
    best = max((sinusoid_amplitude(x, rate, expected * (1.0 + k * 0.002)), expected * (1.0 + k * 0.002))
               for k in range(-15, 16))
    centre = best[1]
    best = max((sinusoid_amplitude(x, rate, centre * (1.0 + k * 0.0002)), centre * (1.0 + k * 0.0002))
               for k in range(-10, 11))
    return best[1], best[0]


def check_tone(path, expected):
    rate, channels = read_audio(path)
    if len(expected) == 1:
        expected = expected * len(channels)
    if len(expected) != len(channels):
        print(f"{path}: {len(channels)} channels, expected {len(expected)}")
        return 1

    failed = 0
    for c, (x, hz) in enumerate(zip(channels, expected)):
        # The steady middle of the file, away from the start and the end.
        segment = x[int(0.3 * len(x)):int(0.7 * len(x))]
        power = sum(v * v for v in segment) / max(len(segment), 1)
        frequency, amplitude = strongest_near(segment, rate, hz)
        share = (amplitude * amplitude / 2.0) / power if power > 0.0 else 0.0
        cents = 1200.0 * math.log2(frequency / hz)
        ok = abs(cents) <= 10.0 and share >= 0.8
        print(f"{path} channel {c}: {frequency:.1f} Hz ({cents:+.1f} cents from {hz:.1f}), "
              f"{100.0 * share:.0f}% of the power {'ok' if ok else 'WRONG'}")
        failed += 0 if ok else 1
    return 1 if failed else 0


def correlation_lag(input_path, output_path, max_lag):
    _, (x, *_) = read_audio(input_path)
    _, (y, *_) = read_audio(output_path)
    # The input is sparse (clicks): correlate over its non-zero samples only.
    events = [(i, v) for i, v in enumerate(x) if abs(v) > 1.0e-6]
    best_lag, best = 0, -math.inf
    for lag in range(-max_lag, max_lag + 1):
        c = sum(v * y[i + lag] for i, v in events if 0 <= i + lag < len(y))
        if c > best:
            best_lag, best = lag, c
    return best_lag


def largest_difference(input_path, output_path, lag):
    _, (x, *_) = read_audio(input_path)
    _, (y, *_) = read_audio(output_path)
    return max(abs(y[i + lag] - v) for i, v in enumerate(x) if 0 <= i + lag < len(y))


def main(args):
    command = args[0] if args else ""
    if command == "clicks" and len(args) >= 5:
        write_clicks(args[1], int(args[2]), float(args[3]), args[4:])
        return 0
    if command == "tone" and len(args) >= 3:
        return check_tone(args[1], [float(v) for v in args[2:]])
    if command == "lag" and len(args) == 4:
        print(correlation_lag(args[1], args[2], int(args[3])))
        return 0
    if command == "difference" and len(args) == 4:
        print(f"{largest_difference(args[1], args[2], int(args[3])):.9f}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
