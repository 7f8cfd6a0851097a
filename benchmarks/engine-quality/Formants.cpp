// engine-quality --only formants: the alsa-utils speech with formant hold on and off.

#include "EngineQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vorlan::bench
{
namespace
{
/** The distance an exact move of the formants gives: the input's own envelope stretched along the
    frequency axis by the transposition. What a shifter that moves formants perfectly would score. */
double exactMoveDistance (const Signal& in, double rate, float semitones)
{
    const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
    return envelopeDistance (in, rate, static_cast<int> (in.size()),
                             [ratio] (int, const std::vector<double>& a)
                             {
                                 std::vector<double> b (a.size());
                                 for (std::size_t k = 0; k < b.size(); ++k)
                                 {
                                     const auto x = std::min (static_cast<double> (k) / ratio, static_cast<double> (a.size() - 1));
                                     const auto i = std::min (static_cast<std::size_t> (x), a.size() - 2);
                                     const auto f = x - static_cast<double> (i);
                                     b[k] = a[i] + f * (a[i + 1] - a[i]);
                                 }
                                 return b;
                             });
}
} // namespace

// Formants: speech at +-7, compensation on and off.
void formantsSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    for (const auto semitones : { -7.0f, 7.0f })
        for (const auto formant : { true, false })
        {
            double distance[maxEngines] {};
            for (int e = 0; e < engineCount; ++e)
            {
                const auto [y, latency] = runWhole (bench.engine (e), bench.voice, bench.speechRate, semitones, formant);
                distance[e] = formantDistance (bench.voice, y, latency, bench.speechRate);
            }
            char name[64];
            std::snprintf (name, sizeof name, "formant distance (dB), %+.0f, formant %s", static_cast<double> (semitones), formant ? "on" : "off");
            bench.row (name, bench.each (distance), 2, false);
            if (! formant)
            {
                // The ceiling for "off" with this material and measure, the same for any engine.
                const auto exact = exactMoveDistance (bench.voice, bench.speechRate, semitones);
                std::snprintf (name, sizeof name, "formant distance (dB), %+.0f, exact move", static_cast<double> (semitones));
                bench.row (name, bench.same (exact), 2, false);
            }
        }
}
} // namespace vorlan::bench
