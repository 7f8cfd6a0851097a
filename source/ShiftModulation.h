#pragma once

namespace vorlan
{
/** Turns the SHIFT setting into the transposition the pitch engine gets, once per block.

    GLIDE slides towards a new setting instead of jumping to it: each block closes a fixed share
    of the gap, the share that makes a 0.18 s time constant for blocks of the prepared length
    (shorter blocks slide faster in time, longer ones slower). DRIFT adds two slow sine
    oscillators, 0.45 Hz at 0.15 semitone and 0.21 Hz at 0.07, together at most plus or minus
    22 cents; switched off they stop where they are and resume from there. Audio thread only. */
class ShiftModulation final
{
public:
    static constexpr double kGlideSeconds = 0.18;
    static constexpr float kDriftRateA = 2.8274333f; // radians per second: 2 pi x 0.45 Hz
    static constexpr float kDriftRateB = 1.3194689f; // 2 pi x 0.21 Hz
    static constexpr float kDriftDepthA = 0.15f;     // semitones
    static constexpr float kDriftDepthB = 0.07f;

    /** sampleRate is 0 when the host's rate cannot be used (the drift then stands still). */
    void prepare (double sampleRate, int samplesPerBlock) noexcept;

    /** A new stream: the glide starts at `shift`, the drift at 0. */
    void reset (float shift) noexcept;

    /** The transposition in semitones for a block of n samples, from the block's settings. */
    float next (float shift, bool drift, bool glide, int n) noexcept;

private:
    double rate = 0.0;
    float glidedShift = 0.0f;
    float glideCoeff = 0.0f;
    float driftPhase[2] {};
};
} // namespace vorlan
