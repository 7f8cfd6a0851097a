#pragma once

#include "engine/Framing.h"

#include <vector>

namespace vorlan
{
/** Attacks within a frame, and the pre-echo ahead of them.

    The frame's input is cut into 32 segments, oldest first; an attack is a segment (not the
    first) whose energy (all channels) is more than 5 times that of every segment before it: the
    earlier segments of the frame and those of the last half block before the frame (60 ms at the
    default sizes), carried over from the frames before. Steady partials beat at their difference
    frequencies, and a frame may start in a beat null. The energy rising out of a null is 5 times
    that of the segment before only within a few milliseconds of the null, and the half block
    before it reaches back across the null to the falling side, as loud as the rising one: so two
    beating partials never make an attack, however slow the beat (measured within the frame
    alone, a 78 Hz beat would make one whenever a frame began in a null).

    The attack starts at the first sample of that segment above a tenth of the segment's peak.
    Moving the partials of such a frame spreads some of the attack over the whole window, ahead
    of where it starts. The input was quiet there, so segment by segment the output ahead of the
    attack is brought down to the input's level (gain sqrt(E_in / E_out), never above 1), with
    short ramps between segments and a very short one (a thirty-second of a segment) into the
    attack. Over held notes the input is loud ahead of the attack too, so that alone would let
    the attack's spread through; what the attack brought is therefore added from the attack on
    only (addFromOnset), and the held notes are not gated at all (segment gains would only
    modulate them).

    Attacks are also sought in the first differences of the samples, which weigh each partial
    by its frequency: a bright pluck over low held notes may not raise the energy 5 times, but
    it raises that of the differences far more. */
class OnsetGate final
{
public:
    static constexpr int segments = 32;

    /** centreSample: the frame sample the output frames are rotated about (the block's middle
        unless the framing says otherwise). */
    void prepare (int blockSamples, int fftSize, int intervalSamples, int centreSample = -1);

    /** Forgets the segments carried over from earlier frames. */
    void reset() noexcept;

    /** frames: each channel's last block input samples, oldest first; call once for every frame
        (one interval after the last), so the history stays continuous. The attack's first sample
        in the frame, or -1 when there is none. */
    int find (const float* const* frames, int channels) noexcept;

    /** frame: one channel's input frame (oldest first); window: the analysis window;
        fftOutput: that channel's inverse-transformed output frame (unnormalised, still rotated
        to zero phase); onset: from find(). */
    void gate (const float* frame, const float* window, float* fftOutput, int onset) noexcept;

    /** Adds newOutput (the inverse-transformed part of the frame that the attack brought, laid
        out as fftOutput) into fftOutput from the attack on only: it was not there before, so
        ahead of the attack it is left out, with the short ramp into the attack. */
    void addFromOnset (const float* newOutput, float* fftOutput, int onset) const noexcept;

private:
    int block = 0, size = 0, interval = 0;
    int centre = 0; // the frame sample at index 0 of a rotated output frame

    int rotated (int i) const noexcept { return rotatedIndex (i, centre, size); }
    std::vector<float> gains = std::vector<float> (segments + 1, 1.0f);
    std::vector<float> energies = std::vector<float> (2 * segments, 0.0f); // per measure, per segment
    // Per measure, the loudest segment of each of the last few intervals that have left the
    // frame, a ring.
    std::vector<float> history;
    int historyAt = 0;
};
} // namespace vorlan
