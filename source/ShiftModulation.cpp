/*
 * Turns SHIFT into the per-block transposition: prepare fixes the glide coefficient from rate and
 * block length, reset restarts the glide and drift, and next advances both per block. Before
 * prepare, glideCoeff is 0, so a glide jumps straight to the setting.
 */
#include "ShiftModulation.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace vorlan
{
void ShiftModulation::prepare (double sampleRate, int samplesPerBlock) noexcept
{
    rate = sampleRate;
    const auto b = static_cast<double> (std::max (samplesPerBlock, 1));
    // Per-block retention exp(-blockSeconds / 0.18); e.g. 512 samples at 48 kHz gives about 0.942,
    // closing about 5.8% of the gap per block.
    glideCoeff = static_cast<float> (std::exp (-(b / std::max (rate, 1.0)) / kGlideSeconds));
}

void ShiftModulation::reset (float shift) noexcept
{
    driftPhase[0] = driftPhase[1] = 0.0f;
    glidedShift = shift;
}

float ShiftModulation::next (float shift, bool drift, bool glide, int n) noexcept
{
    auto offset = 0.0f;
    if (drift)
    {
        const auto dt = rate > 0.0 ? static_cast<float> (static_cast<double> (n) / rate) : 0.0f;
        driftPhase[0] += dt * kDriftRateA;
        driftPhase[1] += dt * kDriftRateB;
        constexpr auto twoPi = juce::MathConstants<float>::twoPi;
        for (auto& phase : driftPhase)
            if (phase > twoPi)
                phase -= twoPi;
        offset = kDriftDepthA * std::sin (driftPhase[0]) + kDriftDepthB * std::sin (driftPhase[1]);
    }

    // With the coefficient fixed per prepared block length, n does not scale the glide step.
    if (glide)
        glidedShift = glidedShift + (1.0f - glideCoeff) * (shift - glidedShift);
    else
        glidedShift = shift;

    return glidedShift + offset;
}
} // namespace vorlan
