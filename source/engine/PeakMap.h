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
    anchored at the bin nearest r f_p. With no peaks, output bin b reads input bin b / r.

    Partials closer than the main lobe's width (about 2.5 bins) are not resolved: their peaks
    merge and part from frame to frame and the frequency read at the peak mixes both, so a rigid
    move (and an anchor) would put both in the wrong place. A peak is crowded when another peak
    at least a tenth as loud lies within three bins, or when bins of its main lobe (those at
    least a quarter as loud) read frequencies half a bin or more from the peak's, unless they
    all spread outwards on both sides as a gliding partial's do, or the energy of the bins about
    the peak is within 3 % of what it was a frame before: one partial keeps its level as it
    moves (under vibrato, or a glide that turns, its lobe is pulled one way as by a second
    partial), while two in one lobe beat. A crowded
    region is scaled instead (b reads b / r, each partial in it lands near its own target) and
    left free: its bins are not locked to an anchor (PhaseLocker). Two partials in one lobe
    pass that test only while they are out of phase, so a peak within two bins of one found
    crowded in the last block stays crowded. DC, the top bin and peaks 20 dB or more below the
    frame's loudest bin are never crowded; in a frame that holds an attack only such remembered
    peaks are, and for a block after an attack a remembered peak is held to the floor of the
    loudest bin before it. */
class PeakMap final
{
public:
    /** holdFrames: for how many frames a peak near one found crowded stays crowded.
        framesSeeBeats: the frames map is given (where it is also given `resolving`) are short
        enough to show two partials 3 bins apart beating from frame to frame (at most two of
        their beat periods, 2 fftSize / 3 samples, long): then a peak with a neighbour that near
        in `resolving`, whose energy in the frames has held steady, is one partial sweeping. */
    void prepare (int bins, int holdFrames = 0, bool framesSeeBeats = false);

    /** Forgets which peaks were crowded in earlier frames. */
    void reset() noexcept;

    /** magnitude: input magnitude per bin; frequency: instantaneous frequency per bin in radians
        per sample; fftSize converts that to bins. attack: the frame holds an attack, and only
        peaks remembered from earlier frames are crowded (scaling would spread a pluck from silence
        9 dB further ahead of itself at -12). resolving: the same frame's magnitudes under a
        window that leaks less, if magnitude's window leaks into the bins between partials; the
        crowding tests then read those, about each peak's own maximum there. locked: nonzero for
        each input bin of a partial known to be one (a moving one read from a short frame, or a
        crowd let go on a moving harmonic series, MovingPartials); a peak there is never crowded,
        nor remembered so. Where it is
        `sweeping`, the partial's lobe holds its sweep across the frame (each bin the moment the
        partial passed it), which transposed is r times as wide: that peak's region is scaled
        about the peak (b reads f_p + (b - s f_p) / s) rather than moved rigidly, by s = r, or,
        shifted up with sweepMoves given (per input bin, the bins the partial there moved in an
        interval), only as far as its sweep rather than its window makes it wide: s^2 =
        (L^2 + r^2 m^2) / (L^2 + m^2), L the window's lobe half-width and m the move. */
    void map (const float* magnitude, const float* frequency, int fftSize, float ratio, bool attack = false,
              const float* resolving = nullptr, const unsigned char* locked = nullptr, const float* sweepMoves = nullptr) noexcept;

    /** Fractional input bin feeding output bin b, or -1 for none. */
    float source (int b) const noexcept { return sources[static_cast<std::size_t> (b)]; }
    /** The input bin nearest to source (b) (0 where there is none). */
    int sourceBin (int b) const noexcept { return nearest[static_cast<std::size_t> (b)]; }
    const int* sourceBins() const noexcept { return nearest.data(); }
    /** source (b) for every output bin. */
    const float* sourcePositions() const noexcept { return sources.data(); }

    int regions() const noexcept { return numRegions; }
    int regionStart (int r) const noexcept { return starts[static_cast<std::size_t> (r)]; }
    int regionEnd (int r) const noexcept { return ends[static_cast<std::size_t> (r)]; }
    int regionAnchor (int r) const noexcept { return anchors[static_cast<std::size_t> (r)]; }
    /** A region of partials too close to resolve: scaled rather than moved, and its bins are
        not locked to an anchor but each advances by its own frequency. */
    bool regionFree (int r) const noexcept { return freeRegions[static_cast<std::size_t> (r)] != 0; }
    /** How much a sweeping partial's region is widened about its peak (map's `locked`; below 1
        squeezed; 1 for any other region). */
    float regionStretch (int r) const noexcept { return stretches[static_cast<std::size_t> (r)]; }
    /** The value of map's `locked` that marks a sweeping partial. */
    static constexpr unsigned char sweeping = 2;

    /** A peak at input bin k would be held crowded, as near one found crowded lately. */
    bool recentlyCrowded (int k) const noexcept { return recent[static_cast<std::size_t> (k)] != 0; }
    /** Per output bin: nonzero where it lies in a free region. */
    const unsigned char* freeBinFlags() const noexcept { return freeBins.data(); }

private:
    /** The frame's peaks and their exact frequencies (in bins); the frame's loudest magnitude. */
    float findPeaks (const float* magnitude, const float* frequency, float binsPerRadian) noexcept;
    /** Marks the peaks this frame shows crowded. */
    void testCrowding (const float* magnitude, const float* frequency, float binsPerRadian, float loudest, bool attack,
                       const float* resolving, const unsigned char* locked) noexcept;
    /** Keeps peaks near ones found crowded lately crowded, and remembers this frame's. */
    void rememberCrowding (const float* magnitude, float loudest, bool attack, const unsigned char* locked) noexcept;
    /** Each peak's input region, and the output regions: each output bin's source. */
    void placeRegions (const float* magnitude, float ratio, const unsigned char* locked, const float* sweepMoves) noexcept;
    /** The input bin nearest each output bin's source. */
    void findNearestBins() noexcept;

    /** Whether the main lobe of the peak at bin k holds a second partial, from the frequencies
        its bins read. */
    bool lobeHoldsTwo (const float* magnitude, const float* frequency, int k, float binsPerRadian) const noexcept;
    /** Whether the energy of magnitude about bin k (hornSpan bins either side) has held within
        hornSteady over this frame and the two before. */
    bool heldSteady (const float* magnitude, int k) const noexcept;
    /** Whether the energy about the peak at bin k is what it was in the previous frame. */
    bool lobeSteady (const float* magnitude, const float* previous, int k) const noexcept;

    int bins = 0;
    std::vector<float> sources;
    std::vector<int> nearest;
    std::vector<int> peaks, below, above;
    std::vector<float> exact;
    std::vector<int> starts, ends, anchors;
    std::vector<float> centres;
    std::vector<unsigned char> crowded, freeRegions, freeBins; // per peak, per region, per output bin
    std::vector<float> stretches;                              // per region
    std::vector<unsigned char> peakFlags;                      // findPeaks' scratch, per input bin
    std::vector<unsigned char> recent; // per input bin: frames left in which a peak here is crowded
    std::vector<float> previousMagnitude, previousResolving; // the last frame's magnitudes
    std::vector<float> olderMagnitude;                       // the magnitudes two frames ago
    bool seesBeats = false;
    int numPeaks = 0, numRegions = 0, hold = 0;
    int sinceAttack = 1;      // frames since the last one that held an attack, up to hold + 1
    float calmLoudest = 0.0f; // the loudest bin of the last frame at least a block after an attack
};
} // namespace vorlan
