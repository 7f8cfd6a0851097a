#pragma once

#include "engine/FastMath.h"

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
    turns), over all the bins its readings span (a fast sweep lies elsewhere a frame later).
    A partial that sweeps (its readings moved half a bin or more in an interval while the
    moving frame's energy about it held within 2 % over three frames, as one partial's does and
    beating ones' does not; or its lobe's peak in the moving frame moved as much between two
    frames it was taken in) is one partial for a block wherever it goes: its bins are locked
    (lockedMask), so the block's view of it, two peaks at its turns, is not taken for crowded,
    and it is taken though the peak map found it crowded before, and though its lobe in the
    moving frame shows a second peak (a sweep that turns within the frame folds back). It is taken from its second
    frame of moving on, when the moving frame resolves it: no other peak there at least a tenth
    as loud within its main lobe and a bin; not near a peak the peak map found crowded lately
    (beating partials read frequencies that swing too, and one moving frame cannot tell them
    apart, unless the partial lies on a harmonic series that moves, below); and not just
    arrived (the moving frame held at least half its level a frame ago, within the reach of
    its lobe). Its bins are the moving frame's lobe about its
    strongest bin there, out to the quietest bins within the lobe and two bins, short of any
    other peak a twentieth as loud; a partial too fast for the moving frame, smeared and rippled
    over its span, is that whole span about its strongest bin where no neighbour's sweep joins
    it (sweepSpan). Each partial taken also says where its lobe lies now and a
    frame ago (the nearest lobe taken then within two lobes' width: the upper partials of a
    deep vibrato on a high note sweep that far in an interval), which tells which of the
    readings a phase advance allows is meant (expected). A partial taken in both frames is
    sweeping across its lobe: each of its bins holds the moment the partial passed it, and
    transposed the sweep is r times as wide, so the peak map scales its lobe about its peak
    rather than moving it rigidly (moved rigidly, the sweep kept its width, and the curve
    came out late shifted up and early shifted down, 1-2.5 ms).

    In an ensemble (voices of one note a few cents apart, each with its own vibrato) every
    harmonic is a cluster of voices too close to resolve: it beats, and the peak map finds it
    crowded, but it moves with its note too, and left at its mean frequency over two blocks
    its vibrato came out flattened (16-29 c). What tells it from a chord's beating pair is the
    rest of the spectrum: in a chord every partial that is resolved holds still and only the
    beating pairs swing, while under vibrato the resolved partials move as well. The spectrum
    moves when, averaged over the last block, at least 60 % of its resolved partials (peaks at
    least 3 % as loud as the loudest bin, not crowded lately nor let go as below, and at least
    three of them) read in the moving frame 3 cents or more from their bin's mean frequency over
    two blocks (BinMeans); and not in the two blocks after an attack, while the means still mix
    in what sounded before. Then a crowded partial whose frequency is 2 to 8 times (within a
    bin and 2 %) that of one of those moving resolved partials lies on a moving harmonic
    series, and is let go: taken when it moves as any other partial, and otherwise locked as
    one partial all the same (lockedMask), so that the peak map moves it with its peak rather
    than leaving it at its mean. A partial let go does not count as resolved for a block
    (released): a chord's beating pair let go under a melody must not keep the spectrum moving
    by itself. Only multiples are taken for the series: a static pair that happens to lie on a
    melody's harmonic series is let go with it, but below the melody's lowest partial nothing is.
    The peak map never takes a partial taken, sweeping or let go here for crowded (PeakMap::map,
    locked). */
class MovingPartials final
{
public:
    /** A partial whose frequency moved by this many bins in an interval is moving. */
    static constexpr float moveBins = 0.25f;

    /** lobeBins: the half-width of the moving frame's main lobe, in bins; holdFrames: for how many
        frames a partial found moving stays so. shortOfBlock: the moving frame is much shorter
        than the block (a low-delay pair's, which lies within its synthesis frame): partials the
        block holds apart share a lobe there (apartInBlock). */
    void prepare (int bins, float lobeBins, int holdFrames, bool shortOfBlock = false);
    void reset() noexcept;

    /** The peaks of the block's combined magnitude that may be moving partials; find reads the
        moving frame's frequencies at these bins only. */
    int findPeaks (const float* magnitude) noexcept;
    const int* peakBins() const noexcept { return peaks.data(); }

    /** frequency: the block's frequency per bin (radians per sample), with the peaks findPeaks
        found in its combined magnitude; meanFrequency: each bin's mean frequency over the last
        two blocks (BinMeans); shortMagnitude: the moving frame's magnitude per bin; shortNow,
        shortBefore: its frequency read over the last interval and over the one before, at the
        bins findPeaks gave. map: which peaks it found crowded lately. Marks the bins to take
        from the moving frame. */
    void find (const float* frequency, const float* meanFrequency, const float* shortMagnitude, const float* shortNow,
               const float* shortBefore, int fftSize, const PeakMap& map) noexcept;

    /** A frame that holds an attack (find does not run in it): for two blocks the means mix in
        what sounded before, and say nothing of whether the spectrum moves. */
    void heardAttack() noexcept { sinceAttack = 0; }

    /** Per input bin: nonzero where taken this frame, or where a partial swept lately (one
        partial, however its lobe looks in the block: the peak map must not take it for two);
        PeakMap::sweeping where taken this frame and the one before (its lobe is scaled). */
    const unsigned char* lockedMask() const noexcept { return lockedBins.data(); }
    /** The bins taken this frame, lowest first. */
    const int* takenList() const noexcept { return list.data(); }
    int takenCount() const noexcept { return numTaken; }

    /** What the partial of taken bin k should read as its mean frequency over the last interval,
        in radians per sample: halfway between where its lobe's peak lies in the moving frame
        now and where it lay a frame ago. A reading over an interval is known only modulo
        2 pi / interval (four bins at the engine's sizes): less than the lobe is wide, and less
        than a fast vibrato's upper partials move in one interval. */
    float expected (int k) const noexcept { return expectations[static_cast<std::size_t> (k)]; }

    /** How many bins the lobe of taken bin k has moved since the frame before (its peak's place
        now less its place then, rounded; 0 unless it is sweeping and moved a bin or more): bin
        k - moved (k) a frame ago held what bin k holds now. A partial that moves several bins an
        interval is followed there, not read at one bin (whose phase a frame ago was of another
        part of the sweep, or of nothing). */
    int moved (int k) const noexcept { return shifts[static_cast<std::size_t> (k)]; }
    /** Per input bin: how many bins the lobe of the sweeping partial taken there moved since the
        frame before (0 where none is). */
    const float* sweepMoves() const noexcept { return lobeMoves.data(); }

private:
    bool blockResolves = false;
    int bins = 0, lobe = 0, reach = 0, hold = 0, numTaken = 0, numPeaks = 0;
    std::vector<int> peaks, list;
    /** The moving frame's energy over [from, to] this frame and the two before. */
    fastmath::ThreeEnergies energiesOver (const float* shortMagnitude, int from, int to) const noexcept;
    /** The moving frame's energy over [from, to] held within steadyShare this frame and the two before. */
    bool steadyAbout (const float* shortMagnitude, int from, int to) const noexcept;
    /** A partial at bin k may sweep further than the moving frame's lobe within the frame: a
        vibrato of 75 cents either way spans more than a lobe there. Below, partials lie closer
        together than a sweep's span, and the energy over one is that of several. */
    bool fastSweeps (int k) const noexcept { return static_cast<float> (k) * spanPart > static_cast<float> (lobe); }
    /** A sweep's span reaches at most this share of its frequency either way (75 cents). */
    static constexpr float spanPart = 0.045f;
    /** The bins [from, to] about block peak k where the moving frame has held a partial over this
        frame and the two before; alone where that level falls below the span's floor on both
        sides within a lobe beyond the span's reach (no neighbour's sweep joins it). */
    struct Span
    {
        int from = 0, to = 0;
        bool alone = false;
    };
    Span sweepSpan (int k) const noexcept;
    /** With a moving frame much shorter than the block: whether block peak i, taken at bin `at`,
        has no other of the block's peaks at least otherShare as loud within one and a half of the
        moving frame's lobes, and lies further than that from 0 Hz (its lobe's mirror). Where not, the
        moving frame shows the two as one lobe whose readings swing as they beat (a bass chord's
        partials, 3-5 bins apart, were taken for one sweeping partial and came out 60-150 c off;
        within a lobe and a bin only, the 120/50 pair still lost bass chords, 20 -> 29 % over
        5 c): it is neither taken nor found sweeping, and does not count as resolved. Always true
        otherwise. */
    bool apartInBlock (int i, int at) const noexcept;

    /** Bins [from, to] lie in a partial's sweep for a block. */
    void markSwept (int from, int to) noexcept;
    /** Whether the spectrum moves (this frame's share of moving resolved partials averaged over
        the last block), and the frequencies of the lowest of those moving, in bins (seriesBases). */
    void measureMotion (const float* meanFrequency, const float* shortNow, float binsPerRadian, const PeakMap& map) noexcept;
    /** Whether a partial at f bins is 2 to 8 times one of the moving resolved partials. */
    bool onMovingSeries (float f) const noexcept;

    std::vector<unsigned char> takenBins, held, peakFlags;
    std::vector<unsigned char> swept;      // per bin: frames left in which a sweeping partial may lie here
    std::vector<unsigned char> lockedBins; // taken or swept
    std::vector<unsigned char> released;   // per bin: frames left in which a crowded partial let go here lies
    std::vector<float> levels;             // per peak findPeaks found: the block's magnitude there
    float loudest = 0.0f;                  // the block's loudest bin
    std::vector<float> seriesBases;        // the lowest moving resolved partials' frequencies this frame, in bins
    int numBases = 0;
    std::vector<float> motionShares;       // the share of resolved partials moving, over the last block (a ring)
    int motionAt = 0, sinceAttack = 0;
    bool moves = false;
    std::vector<float> expectations;           // per taken bin
    std::vector<int> shifts;                   // per taken bin
    std::vector<float> lobeMoves;              // per taken bin: its lobe's move since the frame before, in bins (sweeping)
    std::vector<float> places, previousPlaces; // per bin: where the moving frame's peak near it lies, in bins (0: none)
    std::vector<float> previousShortMagnitude; // the moving frame's magnitudes a frame ago
    std::vector<float> spanLevels;             // per bin: the largest of the moving frame's magnitudes this frame and the two before
    std::vector<float> olderShortMagnitude;    // its magnitudes two frames ago
};
} // namespace vorlan
