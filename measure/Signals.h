#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace vorlan::measure
{
using Signal = std::vector<float>;

/** Sum of sines f0, 2 f0, ... up to `harmonics` (and below Nyquist), with amplitude
    amplitudeAt(frequency) for each, phases fixed by the harmonic number. */
Signal harmonicTone (double f0, int harmonics, double sampleRate, int length,
                     const std::function<double (double)>& amplitudeAt);

Signal sine (double frequency, double amplitude, double sampleRate, int length, double phase = 0.0);

/** Frequency in Hz of the strongest spectral peak within [lowHz, highHz], from a long
    Hann-windowed FFT zero-padded four times, refined by Gaussian interpolation. */
double peakFrequency (const Signal& x, int start, int length, double sampleRate, double lowHz, double highHz);

/** Amplitude of the strongest sinusoid within [lowHz, highHz] (same analysis as peakFrequency). */
double peakAmplitude (const Signal& x, int start, int length, double sampleRate, double lowHz, double highHz);

/** Square root of the share of the energy at or above cutoffHz (same analysis as peakFrequency). */
double highBandShare (const Signal& x, int start, int length, double sampleRate, double cutoffHz);

/** Index of the largest value of the signal's Hilbert envelope. */
int envelopePeak (const Signal& x);

double rms (const Signal& x, int start, int length);

/** One note of a chord: partials f0, 2 f0, ... (below 0.45 of the rate), partial h at amplitude
    amplitude / h, each at a random starting phase drawn from seed. */
struct Note { double f0; int harmonics; double amplitude; };
Signal chord (const std::vector<Note>& notes, double sampleRate, int length, unsigned seed);

/** Every frequency a chord holds (as chord() makes it), with the note each belongs to. */
std::vector<double> chordPartials (const std::vector<Note>& notes, double sampleRate);

/** Partials tracked in time. Windows of `window` samples (4-term Blackman-Harris, side lobes
    below -92 dB, so neighbours 5 bins away do not pull the peak) every `hop` samples over
    [start, end), each zero-padded four times; in each, partial i is the strongest peak within
    targets[i] +- halfWidths[i] Hz, refined by log-parabolic interpolation. Per partial, the
    largest deviation from its target in cents over all windows. */
std::vector<double> worstDriftCents (const Signal& x, int start, int end, int window, int hop, double sampleRate,
                                     const std::vector<double>& targets, const std::vector<double>& halfWidths);

/** The partials of `targets` worth tracking with windows of `window` samples: those at least
    5 bins (of the window) from every other frequency in `all`. Each with the half-width of its
    search range (0.45 of the distance to its nearest neighbour in `all`). */
struct Tracked { std::vector<double> targets, halfWidths; };
Tracked resolvablePartials (const std::vector<double>& targets, const std::vector<double>& all, int window, double sampleRate);

inline double cents (double measured, double target) { return 1200.0 * std::log2 (measured / target); }
} // namespace vorlan::measure
