#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace vorlan::test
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

inline double cents (double measured, double target) { return 1200.0 * std::log2 (measured / target); }
} // namespace vorlan::test
