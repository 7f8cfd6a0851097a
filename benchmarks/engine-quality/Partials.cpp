// engine-quality --only partials: how exactly single tones are moved.

#include "EngineQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorlan::bench
{
namespace
{
/** Worst partial error in cents over the harmonic tone and the pure tones. */
double worstPartialCents (const Factory& make, float semitones, double rate)
{
    // Four seconds of signal: at 48 kHz, 192000 samples.
    const auto length = static_cast<int> (rate * 4);
    // Frequency ratio of the shift: -12 gives 0.5, +7 about 1.498.
    const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
    double worst = 0.0;

    struct Tone { double f0; int harmonics; };
    // One 20-harmonic tone at 220 Hz and four single sines between 200 and 240 Hz.
    for (const auto& tone : { Tone { 220.0, 20 }, Tone { 200.0, 1 }, Tone { 213.0, 1 }, Tone { 227.0, 1 }, Tone { 240.0, 1 } })
    {
        // Band-limited sawtooth: partial h at amplitude 1/h.
        const auto x = vorlan::measure::harmonicTone (tone.f0, tone.harmonics, rate, length, [&] (double f) { return 0.3 * tone.f0 / f; });
        auto s = make ({ x }, rate, semitones, false);
        const auto y = run (*s, { x })[0];
        for (int h = 1; h <= tone.harmonics; ++h)
        {
            const auto target = tone.f0 * h * ratio;
            // Partials above 45% of the rate end the loop; at 48 kHz that is 21.6 kHz, so 220 Hz
            // shifted +12 keeps all 20 (the 20th at 8.8 kHz).
            if (target > rate * 0.45)
                break;
            const auto spacing = tone.f0 * ratio;
            // The search window is 0.4 of the shifted harmonic spacing either side of the target,
            // so a neighbouring partial stays outside it; at +12 on 220 Hz that is 176 Hz either
            // side.
            const auto measured = vorlan::measure::peakFrequency (y, static_cast<int> (rate), 131072, rate, target - spacing * 0.4, target + spacing * 0.4);
            // Absolute value, so sharp and flat errors count alike.
            worst = std::max (worst, std::abs (vorlan::measure::cents (measured, target)));
        }
    }
    return worst;
}
} // namespace

// Partials: worst error in cents.
void partialsSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    for (const auto semitones : { -12.0f, -5.0f, 0.05f, 7.0f, 12.0f })
    {
        // Zero-initialised; slots beyond engineCount stay 0.
        double worst[maxEngines] {};
        for (int e = 0; e < engineCount; ++e)
            worst[e] = worstPartialCents (bench.engine (e), semitones, 48000.0);
        char name[64];
        std::snprintf (name, sizeof name, "worst partial error (cents), %+.2f", static_cast<double> (semitones));
        bench.row (name, bench.each (worst), 3, false);
    }
}
} // namespace vorlan::bench
