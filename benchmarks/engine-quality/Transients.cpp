// engine-quality --only transients: drum hits, pre-echo and how fast an onset rises.

#include "EngineQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace vorlan::bench
{
namespace
{
/** How long each onset takes to rise, in ms (mean over hits): from where a 1 ms running RMS of
    the output first reaches a tenth of its peak to where it first reaches nine tenths, the
    peak taken within 10 ms of the onset (the hit, not the body after it) and the search starting
    48 ms ahead of it. Smear ahead of an attack, or a softened one, lengthens it. */
double riseTime (const Signal& out, const std::vector<int>& onsets, int latency, double rate)
{
    const auto before = static_cast<int> (0.048 * rate), after = static_cast<int> (0.052 * rate);
    const auto width = std::max (1, static_cast<int> (0.001 * rate));
    double sum = 0.0;
    int count = 0;
    for (const auto onset : onsets)
    {
        const auto at = onset + latency;
        if (at - before - width < 0 || at + after > static_cast<int> (out.size()))
            continue;
        std::vector<double> level (static_cast<std::size_t> (before + after));
        double running = 0.0;
        for (int i = at - before - width; i < at - before; ++i)
            running += static_cast<double> (out[static_cast<std::size_t> (i)]) * static_cast<double> (out[static_cast<std::size_t> (i)]);
        for (int i = at - before; i < at + after; ++i)
        {
            const auto entering = static_cast<double> (out[static_cast<std::size_t> (i)]);
            const auto leaving = static_cast<double> (out[static_cast<std::size_t> (i - width)]);
            running += entering * entering - leaving * leaving;
            level[static_cast<std::size_t> (i - (at - before))] = std::sqrt (std::max (running, 0.0) / width);
        }
        const auto peak = *std::max_element (level.begin() + before, level.begin() + before + static_cast<int> (0.010 * rate));
        const auto first = [&] (double share)
        { return static_cast<int> (std::find_if (level.begin(), level.end(), [&] (double v) { return v >= share * peak; }) - level.begin()); };
        sum += 1000.0 * (first (0.9) - first (0.1)) / rate;
        ++count;
    }
    return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

// Transients: drum hits at +-7, each engine's output aligned by where a click comes out at
// the same setting (for ours that is the reported latency; R3's moves with the pitch).
void transientsSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    for (const auto semitones : { -7.0f, 7.0f })
    {
        double echo[maxEngines] {}, rise[maxEngines] {};
        for (int e = 0; e < engineCount; ++e)
        {
            const auto [y, delay] = runAligned (bench.engine (e), bench.hits, bench.drumRate, semitones, false);
            echo[e] = preEcho (y, bench.onsets, delay, bench.drumRate);
            rise[e] = riseTime (y, bench.onsets, delay, bench.drumRate);
        }
        char name[64];
        std::snprintf (name, sizeof name, "pre-echo (dB), %+.0f", static_cast<double> (semitones));
        bench.row (name, bench.each (echo), 1, false);
        std::snprintf (name, sizeof name, "    onset rise time (ms; the input's: %.1f)", riseTime (bench.hits, bench.onsets, 0, bench.drumRate));
        bench.row (name, bench.each (rise), 1, false);
    }
}
} // namespace vorlan::bench
