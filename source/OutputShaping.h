#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vorlan
{
/** What happens to the engine's output before it leaves, following the SHIFT setting itself
    (not the glided one) through 30 ms linear ramps: a transient shaper sharpens attacks when the
    pitch goes down and softens them when it goes up, a trim lowers the level of downward
    shifts, and every sample is limited to plus or minus 0.99.

    The shaper compares a fast follower of |x| (2 ms attack, 50 ms release) with a slow one
    (15 ms, 100 ms): right after an attack the fast one leads, and the gain is
    1 + (fast - slow) x depth x 4, kept within 0.1 to 3. Audio thread only. */
class OutputShaping final
{
public:
    static constexpr double kFastAttackSeconds = 0.002;
    static constexpr double kFastReleaseSeconds = 0.05;
    static constexpr double kSlowAttackSeconds = 0.015;
    static constexpr double kSlowReleaseSeconds = 0.1;
    static constexpr double kRampSeconds = 0.03;
    static constexpr float kSemitonesPerOctave = 12.0f;
    static constexpr float kDepthAtOctaveDown = 0.8f; // depth at SHIFT -12; -0.8 at +12
    static constexpr float kTrimAtOctaveDown = 0.75f; // trim at SHIFT -12; 1 from 0 up
    static constexpr float kGainPerDepth = 4.0f;
    static constexpr float kLowestGain = 0.1f;
    static constexpr float kHighestGain = 3.0f;
    static constexpr float kCeiling = 0.99f;

    /** The trim for a shift: 1 from 0 up, falling linearly to 0.75 at -12. */
    static float trimFor (float shift) noexcept;

    /** The signed depth of shaping for a shift: -shift / 12 x 0.8. */
    static float depthFor (float shift) noexcept;

    /** x limited to plus or minus 0.99; anything not finite becomes silence. */
    static float clip (float x) noexcept;

    /** sampleRate is 0 when the host's rate cannot be used (no smoothing, no ramps). */
    void prepare (double sampleRate);

    /** A new stream: the followers at 0, trim and depth set for `shift` without a ramp. */
    void reset (float shift) noexcept;

    /** Shapes and clips channels 0 and 1 of the first `channels` of buffer over n samples and
        clips the others; `shift` is the block's setting. */
    void process (juce::AudioBuffer<float>& buffer, int n, int channels, float shift) noexcept;

private:
    float fastEnv[2] {};
    float slowEnv[2] {};
    float fastAttackCoeff = 0.0f;
    float fastReleaseCoeff = 0.0f;
    float slowAttackCoeff = 0.0f;
    float slowReleaseCoeff = 0.0f;
    juce::SmoothedValue<float> levelTrim;
    juce::SmoothedValue<float> transientDepth;
};
} // namespace vorlan
