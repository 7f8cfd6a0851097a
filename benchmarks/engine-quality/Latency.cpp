// engine-quality --only latency: the latency each engine reports, and where a click comes out.

#include "EngineQuality.h"

#include <cmath>
#include <string>

namespace vorlan::bench
{
// Latency: reported against a click, at -12, 0, +12 and after a sweep.
void latencySection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    struct Case { const char* name; float semitones; bool sweep; };
    for (const auto& c : { Case { "-12", -12.0f, false }, Case { "0", 0.0f, false }, Case { "+12", 12.0f, false }, Case { "+5 after a +-12 sweep", 5.0f, true } })
    {
        // Zeroed per-engine arrays of maxEngines; only the first engineCount entries are filled,
        // and bench.each passes just those to the row.
        int reported[maxEngines] {}, measured[maxEngines] {};
        for (int e = 0; e < engineCount; ++e)
        {
            const Channels probe { Signal (static_cast<std::size_t> (48000 * 3), 0.0f) };
            auto s = bench.engine (e) (probe, 48000.0, c.semitones, false);
            // Blocks of 512 run before the click; the sweep's 120 are 1.28 s at 48 kHz.
            const auto settle = c.sweep ? 120 : 8;
            const auto schedule = [&] (int block) {
                // 12 sin(0.11·block) swings within ±12 semitones with a period near 57 blocks, so
                // the sweep spans about two swings before holding c.semitones.
                if (c.sweep && block < settle)
                    return 12.0f * std::sin (static_cast<float> (block) * 0.11f);
                return c.semitones;
            };
            measured[e] = measuredLatency (*s, 48000.0, schedule, settle);
            // Read after the click run, so it is the latency at the schedule's final shift.
            reported[e] = s->reportedLatency();
        }
        bench.row (std::string ("latency reported, ") + c.name, bench.each (reported), 0, false);
        bench.row (std::string ("latency measured, ") + c.name, bench.each (measured), 0, false);
    }
}
} // namespace vorlan::bench
