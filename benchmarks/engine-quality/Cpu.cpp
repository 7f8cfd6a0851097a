// engine-quality --only cpu: what each engine costs.

#include "EngineQuality.h"

#include <algorithm>
#include <string>

namespace vorlan::bench
{
namespace
{
double median3 (double a, double b, double c)
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}
} // namespace

// CPU: 48 kHz stereo, 512-sample blocks, +7, median of 3 runs.
void cpuSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    const auto seconds = bench.quick ? 5.0 : 20.0;
    const auto length = static_cast<std::size_t> (48000.0 * seconds);
    const Channels stereo { loopTo (bench.voice, length), loopTo (Signal (bench.voice.rbegin(), bench.voice.rend()), length) };
    for (const auto formant : { false, true })
    {
        // The engines take turns, so a stretch of load on this shared machine falls on both,
        // and each run goes on (the material again, the stream continuing) until it has
        // taken a second of CPU, so that a short run is not one scheduler hiccup.
        double runs[maxEngines][3] {};
        for (int r = 0; r < 3; ++r)
            for (int e = 0; e < engineCount; ++e)
            {
                auto s = bench.engine (e) (stereo, 48000.0, 7.0f, formant);
                auto cpu = 0.0, audio = 0.0;
                do
                {
                    auto once = 0.0;
                    run (*s, stereo, {}, &once);
                    cpu += once;
                    audio += seconds;
                } while (cpu < 1.0);
                runs[e][r] = cpu / audio;
            }
        double cpu[maxEngines] {};
        for (int e = 0; e < engineCount; ++e)
            cpu[e] = median3 (runs[e][0], runs[e][1], runs[e][2]);
        bench.row (std::string ("CPU s per audio s, +7, formant ") + (formant ? "on" : "off"), bench.each (cpu), 5, true);
    }
}
} // namespace vorlan::bench
