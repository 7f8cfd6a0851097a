#pragma once

#include "engine/FastMath.h"
#include "engine/Fft.h"

#include <algorithm>
#include <vector>

namespace vorlan
{
/** The spectral envelope of a frame: where its formants are.

    Measured over half the frame's length about its centre, or about the sample prepare names
    (Hann window, the channels' powers summed), so it follows formants that move within the
    frame. The log magnitude L is smoothed by a cepstral lifter (quefrencies kept to block/60
    samples, faded out by block/40: 2 and 3 ms at a 0.12 s block), which removes the harmonics of
    any voice and keeps their formants. A second round smooths max(L, first fit), lifting the
    envelope onto the partials' peaks rather than the gaps between them, with a finer lifter
    fitted to the voice: the strongest quefrency P between 2 and 20 ms is its period, and the
    lifter keeps quefrencies to min(block/36, 0.65 P), faded out by min(block/26, 0.9 P) (up to
    3.3 and 4.6 ms), so low voices get sharper formants and high voices no harmonic ripple.
    Values are natural logs of magnitude, on the frame's own bins (fftSize / 2 + 1).

    A voice can change within a frame (a vowel into a nasal or a fricative within 10 ms), so the
    envelope can also be measured at two places besides the centre, the same window half an
    interval before and after it: how each differs from the centre's says how the voice turned
    across the frame. The centre's finds the period, and the places are smoothed with its
    lifter, so they differ where the spectrum does, not where the lifter would. Frames come an
    interval apart, so a frame's later place is the next frame's earlier one: it is carried
    over, and each frame measures two windows, not three. */
class FormantEnvelope final
{
public:
    /** centreSample: the frame sample the envelope is measured about, -1 for the frame's middle
        (each window stays within the frame). interval: above 0, the envelope is also measured at
        two places, half an interval before and after the centre, and measure() is called for
        frames an interval apart; 0, at the centre only. */
    void prepare (int blockSamples, int fftSize, int centreSample = -1, int interval = 0);

    /** frames: each channel's last block input samples, oldest first. samplesEarly: how many
        samples before its frame is due the envelope is measured (the frames then end that much
        earlier); at most unreadSamples(). */
    void measure (const float* const* frames, int channels, int samplesEarly = 0) noexcept;

    /** A frame went by without a measure (or the history was cleared): the next measure takes
        its earlier place anew instead of carrying it over. */
    void forget() noexcept { carried = false; }

    /** The newest samples of a frame no place's window reaches: the envelope can be measured
        that many samples before the frame is due, from the same samples. */
    int unreadSamples() const noexcept { return block - std::max (centreFirst, firsts.empty() ? 0 : firsts.back()) - static_cast<int> (window.size()); }

    /** How many places the envelope is measured at besides the centre: 0 or 2. */
    int places() const noexcept { return static_cast<int> (firsts.size()); }
    /** The frame sample the window of place p (0: the earlier) is centred on. */
    int placeCentre (int p) const noexcept { return firsts[static_cast<std::size_t> (p)] + static_cast<int> (window.size()) / 2; }

    /** The envelope about the centre at each of the frame's bins: at (k) for whole k,
        0 .. bins - 1. */
    const float* values() const noexcept { return row (0); }
    /** With two places, place p's envelope less the centre's, at each bin (0: the earlier). */
    const float* difference (int p) const noexcept { return row (3 + p); }

    /** The envelope at fractional bin `bin` (0 .. bins - 1), linearly interpolated. */
    float at (float bin) const noexcept { return fastmath::interpolate (values(), bins, bin); }

private:
    const float* row (int r) const noexcept { return envelopes.data() + static_cast<std::size_t> (r) * static_cast<std::size_t> (bins); }
    /** lifter = 1 / size up to quefrency `pass`, a raised-cosine fade to 0 at `stop`. */
    void fillLifter (std::vector<float>& lifter, double pass, double stop) const noexcept;
    /** The envelope from the window whose first sample is frame sample `from`, into row r of
        envelopes; findPeriod: this window's spectrum picks the finer lifter. */
    void measureWindow (const float* const* frames, int channels, int from, int r, bool findPeriod) noexcept;

    int block = 0, bins = 0, size = 0, coarseBins = 0;
    int centreFirst = 0; // the centre's window's first sample within the frame
    std::vector<int> firsts; // each place's window's first sample within the frame, earlier first
    int finePeriod = -1; // the period fineLifter was made for
    bool carries = false; // a frame's later place is the next frame's earlier one
    bool carried = false; // the last frame's later place is this frame's earlier one
    RealFft fft;
    AlignedArray<float> time;
    AlignedArray<Complex> spectrum;
    std::vector<float> window, power, logMagnitude, fit, coarseLifter, fineLifter;
    // Rows of bins values: the centre's envelope; with two places, then the earlier place's, the
    // later's, and each place's less the centre's.
    std::vector<float> envelopes;
};
} // namespace vorlan
