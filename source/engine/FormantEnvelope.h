#pragma once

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
    Values are natural logs of magnitude, on the frame's own bins (fftSize / 2 + 1). */
class FormantEnvelope final
{
public:
    /** centreSample: the frame sample the envelope is measured about, -1 for the frame's middle
        (the window stays within the frame). */
    void prepare (int blockSamples, int fftSize, int centreSample = -1);

    /** frames: each channel's last block input samples, oldest first. samplesEarly: how many
        samples before its frame is due the envelope is measured (the frames then end that much
        earlier); at most unreadSamples(). */
    void measure (const float* const* frames, int channels, int samplesEarly = 0) noexcept;

    /** The newest samples of a frame the window does not reach: the envelope can be measured
        that many samples before the frame is due, from the same samples. */
    int unreadSamples() const noexcept { return block - first - static_cast<int> (window.size()); }

    /** The envelope at each of the frame's bins: at (k) for whole k, 0 .. bins - 1. */
    const float* values() const noexcept { return envelope.data(); }

    /** The envelope at fractional bin `bin` (0 .. bins - 1), linearly interpolated. */
    float at (float bin) const noexcept
    {
        const auto i = std::min (static_cast<int> (bin), bins - 2);
        const auto t = bin - static_cast<float> (i);
        return envelope[static_cast<std::size_t> (i)] * (1.0f - t) + envelope[static_cast<std::size_t> (i + 1)] * t;
    }

private:
    /** lifter = 1 / size up to quefrency `pass`, a raised-cosine fade to 0 at `stop`. */
    void fillLifter (std::vector<float>& lifter, double pass, double stop) const noexcept;

    int block = 0, bins = 0, size = 0, coarseBins = 0;
    int first = 0; // the window's first sample within the frame
    int finePeriod = -1; // the period fineLifter was made for
    RealFft fft;
    AlignedArray<float> time;
    AlignedArray<Complex> spectrum;
    std::vector<float> window, power, logMagnitude, fit, coarseLifter, fineLifter, envelope;
};
} // namespace vorlan
