/*
 * Shapes the output after a pitch shift: for each channel, a fast and a slow envelope follower run
 * on every sample, and the amount by which the fast one exceeds the slow one drives a gain. Both
 * the gain's depth and an overall level trim follow the shift and ramp towards new values. The
 * call order is prepare for the coefficients, then reset, then process per block.
 */
#include "OutputShaping.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
/** exp(-1 / (seconds * sampleRate)); 0 (no smoothing) at a rate of 0. */
float onePole (double seconds, double sampleRate)
{
    // 0.01 s at 48 kHz gives exp(-1 / 480) ≈ 0.998.
    return sampleRate > 0.0 ? static_cast<float> (std::exp (-1.0 / (seconds * sampleRate))) : 0.0f;
}
} // namespace

float OutputShaping::trimFor (float shift) noexcept
{
    // At a shift of minus kSemitonesPerOctave the trim equals kTrimAtOctaveDown, moving linearly
    // from 1 at no shift.
    return shift >= 0.0f ? 1.0f : 1.0f + (std::abs (shift) / -kSemitonesPerOctave) * (1.0f - kTrimAtOctaveDown);
}

float OutputShaping::depthFor (float shift) noexcept
{
    // Equals kDepthAtOctaveDown an octave down, and has the opposite sign for upward shifts.
    return shift / -kSemitonesPerOctave * kDepthAtOctaveDown;
}

float OutputShaping::clip (float x) noexcept
{
    // The negated test also catches NaN, which becomes 0, while infinities clip to the ceiling.
    if (! (std::abs (x) <= kCeiling))
        return std::isnan (x) ? 0.0f : (x > 0.0f ? kCeiling : (x < 0.0f ? -kCeiling : 0.0f));
    return x;
}

void OutputShaping::prepare (double sampleRate)
{
    fastAttackCoeff = onePole (kFastAttackSeconds, sampleRate);
    fastReleaseCoeff = onePole (kFastReleaseSeconds, sampleRate);
    slowAttackCoeff = onePole (kSlowAttackSeconds, sampleRate);
    slowReleaseCoeff = onePole (kSlowReleaseSeconds, sampleRate);
    levelTrim.reset (sampleRate, kRampSeconds);
    transientDepth.reset (sampleRate, kRampSeconds);
}

void OutputShaping::reset (float shift) noexcept
{
    fastEnv[0] = fastEnv[1] = 0.0f;
    slowEnv[0] = slowEnv[1] = 0.0f;
    // Snapping both ramps stops the first block from gliding in from an earlier shift.
    levelTrim.setCurrentAndTargetValue (trimFor (shift));
    transientDepth.setCurrentAndTargetValue (depthFor (shift));
}

void OutputShaping::process (juce::AudioBuffer<float>& buffer, int n, int channels, float shift) noexcept
{
    transientDepth.setTargetValue (depthFor (shift));
    levelTrim.setTargetValue (trimFor (shift));

    const auto k = std::min (channels, buffer.getNumChannels());
    float* channel[2] = { k >= 1 ? buffer.getWritePointer (0) : nullptr,
                          k >= 2 ? buffer.getWritePointer (1) : nullptr };
    const auto shaped = std::min (k, 2);

    for (auto i = 0; i < n; ++i)
    {
        const auto depth = transientDepth.getNextValue();
        const auto trim = levelTrim.getNextValue();

        for (auto j = 0; j < shaped; ++j)
        {
            const auto x = channel[j][i];
            const auto a = std::abs (x);

            const auto fastCoeff = a > fastEnv[j] ? fastAttackCoeff : fastReleaseCoeff;
            fastEnv[j] = fastEnv[j] * fastCoeff + a * (1.0f - fastCoeff);

            const auto slowCoeff = a > slowEnv[j] ? slowAttackCoeff : slowReleaseCoeff;
            slowEnv[j] = slowEnv[j] * slowCoeff + a * (1.0f - slowCoeff);

            // Gain rises only where the fast envelope leads the slow one, as at onsets, and jlimit
            // bounds it to the lowest and highest gain.
            const auto g = juce::jlimit (kLowestGain, kHighestGain, 1.0f + std::max (0.0f, fastEnv[j] - slowEnv[j]) * depth * kGainPerDepth);
            channel[j][i] = clip (x * g * trim);
        }
    }

    // Channels past the first two are only clipped (the layouts have at most two).
    for (auto ch = shaped; ch < k; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (auto i = 0; i < n; ++i)
            data[i] = clip (data[i]);
    }
}
} // namespace vorlan
