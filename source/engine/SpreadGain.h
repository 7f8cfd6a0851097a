#pragma once

namespace vorlan
{
class Framing;

/** The level that shifted frames lose through the synthesis window, given back.

    An input frame's energy sits where its analysis window put it, and the synthesis window
    keeps a known share of it. Partials that go on from their own anchors, and crowded bins
    that each advance on their own, no longer line up in time the way the input's bins did:
    their energy spreads over the whole frame and the synthesis window keeps less of it (noise
    shifted up came out 4-5 dB quieter). The share the input kept over the share the output
    kept says how much was lost, and the gain gives it back: never a cut, at most 6 dB, and
    below r = 1 less by the 1 / r that squeezed free regions already have. It follows over
    about ten frames, so it does not beat with the partials, and learns from every frame
    without an attack (an attack's energy is meant to move). Each frame reads every other
    sample, the even ones and the odd ones in turn: half the cost. */
class SpreadGain final
{
public:
    void reset() noexcept
    {
        smoothed = 1.0f;
        odd = false;
    }

    /** An unchanged frame: no gain, and nothing learnt. */
    float passThrough() noexcept
    {
        smoothed = 1.0f;
        return 1.0f;
    }

    /** The amplitude gain for this frame. inputFrames: each channel's unrolled input frame;
        outputFrames: each channel's inverse-transformed output frame (still rotated); learn:
        the frame holds no attack. */
    float next (const Framing& framing, const float* const* inputFrames, const float* const* outputFrames, int channels,
                float ratio, bool learn) noexcept;

private:
    float smoothed = 1.0f; // the energy gain, smoothed over frames
    bool odd = false;      // this frame reads the odd samples (else the even ones)
};
} // namespace vorlan
