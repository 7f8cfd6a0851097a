#pragma once

#include <vector>

namespace vorlan
{
class PeakMap;

/** Which partials move within the block, and so are read from the moving frame.

    Under vibrato, or a glide that turns, a partial sweeps across its lobe within the block: the
    block's transform holds its whole sweep smeared into one lobe (often peaked at both turns),
    and that lobe moved rigidly to the new pitch carries the sweep spread out in time, and the
    phase it advances by mixes what the partial did over the whole block. The moving frame
    (Framing::movingFrame), shorter and about the same centre, sees the partial close to where
    it is at the centre.

    A peak of the block's spectrum above a hundredth of its loudest bin is moving when the
    frequency the moving frame reads at it changed by a quarter of a bin or more since the last
    frame, or differs by as much from what the block reads there (the block's reading lags a
    sweep's turns), and the moving frame has held it at much its level (within a factor of two)
    for the frames those readings span: a partial's first readings are of its phase against the
    silence before it, and one frame of a chord's onset taken for moving partials leaves free
    bins out of step for good. Once moving it stays so for a block (a vibrato lingers at its
    turns). It is taken from its second frame of moving on, when the moving frame resolves it:
    no other peak there at least a tenth as loud within its main lobe and a bin; not near a
    peak the peak map found crowded lately (beating partials read frequencies that swing too,
    and one moving frame cannot tell them apart); and not just arrived (the moving frame held
    at least half its level a frame ago). Its bins are the moving frame's lobe about its
    strongest bin there, out to the quietest bins within the lobe and two bins, short of any
    other peak a twentieth as loud. Each partial taken also says where its lobe lies now and a
    frame ago, which tells which of the readings a phase advance allows is meant (expected).
    The peak map never takes a partial taken here for crowded (PeakMap::map, locked). */
class MovingPartials final
{
public:
    /** A partial whose frequency moved by this many bins in an interval is moving. */
    static constexpr float moveBins = 0.25f;

    /** lobeBins: the half-width of the moving frame's main lobe, in bins; holdFrames: for how many
        frames a partial found moving stays so. */
    void prepare (int bins, float lobeBins, int holdFrames);
    void reset() noexcept;

    /** The peaks of the block's combined magnitude that may be moving partials; find reads the
        moving frame's frequencies at these bins only. */
    int findPeaks (const float* magnitude) noexcept;
    const int* peakBins() const noexcept { return peaks.data(); }

    /** frequency: the block's frequency per bin (radians per sample), with the peaks findPeaks
        found in its combined magnitude; shortMagnitude: the moving frame's magnitude per bin; shortNow, shortBefore: its
        frequency read over the last interval and over the one before, at the bins findPeaks
        gave. map: which peaks it found crowded lately. Marks the bins to take from the moving
        frame. */
    void find (const float* frequency, const float* shortMagnitude, const float* shortNow, const float* shortBefore, int fftSize,
               const PeakMap& map) noexcept;

    /** Per input bin: nonzero where taken this frame. */
    const unsigned char* takenMask() const noexcept { return takenBins.data(); }
    /** The bins taken this frame, lowest first. */
    const int* takenList() const noexcept { return list.data(); }
    int takenCount() const noexcept { return numTaken; }

    /** What the partial of taken bin k should read as its mean frequency over the last interval,
        in radians per sample: halfway between where its lobe's peak lies in the moving frame
        now and where it lay a frame ago. A reading over an interval is known only modulo
        2 pi / interval (four bins at the engine's sizes): less than the lobe is wide, and less
        than a fast vibrato's upper partials move in one interval. */
    float expected (int k) const noexcept { return expectations[static_cast<std::size_t> (k)]; }

private:
    int bins = 0, lobe = 0, reach = 0, hold = 0, numTaken = 0, numPeaks = 0;
    std::vector<int> peaks, list;
    std::vector<unsigned char> takenBins, held, peakFlags;
    std::vector<float> expectations;           // per taken bin
    std::vector<float> places, previousPlaces; // per bin: where the moving frame's peak near it lies, in bins (0: none)
    std::vector<float> previousShortMagnitude; // the moving frame's magnitudes a frame ago
    std::vector<float> olderShortMagnitude;    // its magnitudes two frames ago
};
} // namespace vorlan
