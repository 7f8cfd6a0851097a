#pragma once

#include <vector>

namespace vorlan
{
/** Attacks within a frame, and the pre-echo ahead of them.

    The frame's input is cut into 32 segments, oldest first; an attack is a segment whose energy
    (all channels) is more than 5 times that of every segment before it, and it starts at the
    first sample of that segment above a tenth of the segment's peak. Moving the partials of such
    a frame spreads some of the attack over the whole window, ahead of where it starts. The input
    was quiet there, so segment by segment the output ahead of the attack is brought down to the
    input's level (gain sqrt(E_in / E_out), never above 1), with short ramps between segments and
    a very short one (a thirty-second of a segment) into the attack. */
class OnsetGate final
{
public:
    static constexpr int segments = 32;

    void prepare (int blockSamples, int fftSize);

    /** frames: each channel's last block input samples, oldest first. The attack's first sample
        in the frame, or -1 when there is none. */
    int find (const float* const* frames, int channels) const noexcept;

    /** frame: one channel's input frame (oldest first); window: the analysis window;
        fftOutput: that channel's inverse-transformed output frame (unnormalised, still rotated
        to zero phase); onset: from find(). */
    void gate (const float* frame, const float* window, float* fftOutput, int onset) noexcept;

private:
    int block = 0, size = 0;
    std::vector<float> gains = std::vector<float> (segments + 1, 1.0f);
};
} // namespace vorlan
