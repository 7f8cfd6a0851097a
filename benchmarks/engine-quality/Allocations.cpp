// engine-quality --only allocations: memory allocated inside process.

#include "EngineQuality.h"

#include <cmath>
#include <cstdint>

namespace vorlan::bench
{
// Allocations inside process during a +-12 sweep (stereo, formant toggling).
void allocationsSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    std::int64_t allocs[maxEngines] {};
    const auto length = static_cast<std::size_t> (48000 * 4);
    const Channels stereo { loopTo (bench.voice, length), loopTo (bench.voice, length) };
    for (int e = 0; e < engineCount; ++e)
    {
        auto s = bench.engine (e) (stereo, 48000.0, 0.0f, false);
        run (*s, stereo, [] (int block) { return 12.0f * std::sin (static_cast<float> (block) * 0.05f); }, nullptr, &allocs[e]);
    }
    bench.row ("allocations in process, +-12 sweep", bench.each (allocs), 0, false);
}
} // namespace vorlan::bench
