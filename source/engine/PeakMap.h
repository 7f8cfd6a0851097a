#pragma once

#include <vector>

namespace vorlan
{
/** Where each output bin of a transposed frame takes its content from.

    Peaks are the local maxima of the input magnitude (the end bins included, so DC stays at
    DC) above 1e-5 of the loudest bin. A peak's exact frequency, in bins, is its bin's
    instantaneous frequency (from the phase advance between frames) times fftSize / 2 pi,
    trusted within one bin of the peak. Each peak owns the input bins out to the quietest bin
    between it and its neighbours. Transposing by r moves peak p (exact frequency f_p) to r f_p
    and carries its region rigidly with it: output bin b of that region reads the input at
    b - f_p (r - 1), clamped to the region. So every partial keeps the shape of its main lobe at
    its new frequency. Output regions are bounded by the input region boundaries times r; each is
    anchored at the bin nearest r f_p. With no peaks, output bin b reads input bin b / r. */
class PeakMap final
{
public:
    void prepare (int bins);

    /** magnitude: input magnitude per bin; frequency: instantaneous frequency per bin in radians
        per sample; fftSize converts that to bins. */
    void map (const float* magnitude, const float* frequency, int fftSize, float ratio) noexcept;

    /** Fractional input bin feeding output bin b, or -1 for none. */
    float source (int b) const noexcept { return sources[static_cast<std::size_t> (b)]; }
    /** The input bin nearest to source (b) (0 where there is none). */
    int sourceBin (int b) const noexcept { return nearest[static_cast<std::size_t> (b)]; }
    const int* sourceBins() const noexcept { return nearest.data(); }

    int regions() const noexcept { return numRegions; }
    int regionStart (int r) const noexcept { return starts[static_cast<std::size_t> (r)]; }
    int regionEnd (int r) const noexcept { return ends[static_cast<std::size_t> (r)]; }
    int regionAnchor (int r) const noexcept { return anchors[static_cast<std::size_t> (r)]; }

private:
    int bins = 0;
    std::vector<float> sources;
    std::vector<int> nearest;
    std::vector<int> peaks, below, above;
    std::vector<float> exact;
    std::vector<int> starts, ends, anchors;
    std::vector<float> centres;
    int numRegions = 0;
};
} // namespace vorlan
