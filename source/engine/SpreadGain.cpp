/*
 * Gives back level lost through the synthesis window: each frame compares the share of input and
 * output energy the framing keeps, smooths that power ratio and returns its root as an amplitude
 * gain.
 */
#include "engine/SpreadGain.h"

#include "engine/Framing.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
float SpreadGain::next (const Framing& framing, const float* const* inputFrames, const float* const* outputFrames, int channels,
                        float ratio, bool learn) noexcept
{
    // Flips every call, learning or not, so successive frames measure with parity 1 and 0 in turn.
    odd = ! odd;
    if (learn)
    {
        auto inTotal = 0.0f, inKept = 0.0f, outTotal = 0.0f, outKept = 0.0f;
        for (auto c = 0; c < channels; ++c)
        {
            framing.inputEnergy (inputFrames[c], odd ? 1 : 0, inTotal, inKept);
            framing.outputEnergy (outputFrames[c], odd ? 1 : 0, outTotal, outKept);
        }
        // Caps the power ratio: at ratio 0.5 the cap is 1 (no gain), at 1 and above it is 4.
        const auto most = std::clamp (4.0f * ratio * ratio, 1.0f, 4.0f);
        // Silence, or next to it, teaches nothing.
        if (inKept > 1.0e-20f && outKept > 1.0e-20f)
            smoothed += 0.1f * (std::clamp ((inKept * outTotal) / (inTotal * outKept), 1.0f, most) - smoothed);
    }
    // Each learning frame moves smoothed a tenth of the way; its root turns power into amplitude
    // (4 gives 2).
    return std::sqrt (smoothed);
}
} // namespace vorlan
