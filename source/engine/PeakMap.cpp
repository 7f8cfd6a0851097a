#include "engine/PeakMap.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// Bins quieter than this, relative to the loudest bin of their frame, are not peaks.
constexpr float peakFloor = 1.0e-5f;
// Peaks this far below the loudest bin of their frame are never crowded.
constexpr float crowdFloor = 0.1f;
// A lobe whose energy moved by less than this share since the last frame holds one partial.
constexpr float steadyLobe = 0.03f;
// The half-width of the block's window's main lobe, in bins: a sweeping partial's lobe is
// this wide and as wide as its sweep.
constexpr float sweepLobeBins = 2.0f;
// A low-delay pair's frame holds a sweeping partial's energy within this share over three frames,
// across this many bins either side of it (its lobe there is up to 6 bins wide).
constexpr float hornSteady = 0.02f;
constexpr int hornSpan = 6;
} // namespace

bool PeakMap::lobeSteady (const float* magnitude, const float* previous, int k) const noexcept
{
    // One partial keeps its level as it moves: the energy of the bins about its peak stays what
    // it was a frame ago, wherever in them the partial went. Two partials in one lobe beat, and
    // the energy of their lobe swings with the beat. Where there was next to nothing a frame
    // ago, what is there has just begun: nothing says yet that it beats.
    auto now = 0.0f, before = 0.0f;
    for (auto j = std::max (0, k - 4); j <= std::min (bins - 1, k + 4); ++j)
    {
        now += magnitude[j] * magnitude[j];
        before += previous[j] * previous[j];
    }
    return before < 0.01f * now || std::abs (now - before) <= steadyLobe * std::max (now, before);
}

bool PeakMap::heldSteady (const float* magnitude, int k) const noexcept
{
    const auto e = fastmath::energiesOver (magnitude, previousMagnitude.data(), olderMagnitude.data(), bins, k - hornSpan, k + hornSpan);
    return e.now > 0.0f && e.heldWithin (hornSteady);
}

bool PeakMap::lobeHoldsTwo (const float* magnitude, const float* frequency, int k, float binsPerRadian) const noexcept
{
    // Bins of the main lobe (those at least a quarter as loud as the peak) that read a frequency
    // half a bin or more from the peak's. A second partial in the lobe pulls the bins on its side
    // towards itself, and those on the other side not at all (or inwards). A partial that glides
    // (a voice's intonation, a bend) pulls each bin towards the bin's own frequency, on both
    // sides alike and never past it: that is one partial, and stays locked.
    const auto fp = frequency[k] * binsPerRadian;
    auto deviates = false, lowerOut = false, upperOut = false, other = false;
    for (auto j = std::max (0, k - 2); j <= std::min (bins - 1, k + 2); ++j)
    {
        if (j == k || magnitude[j] < 0.25f * magnitude[k])
            continue;
        const auto d = frequency[j] * binsPerRadian - fp;
        const auto offset = static_cast<float> (j) - fp;
        lowerOut = lowerOut || (offset < 0.0f && d <= -0.25f);
        upperOut = upperOut || (offset > 0.0f && d >= 0.25f);
        if (std::abs (d) >= 0.5f)
        {
            deviates = true;
            other = other || d * offset <= 0.0f || std::abs (d) > std::abs (offset) + 0.25f;
        }
    }
    return deviates && (other || ! (lowerOut && upperOut));
}

void PeakMap::prepare (int binCount, int holdFrames, bool framesSeeBeats)
{
    seesBeats = framesSeeBeats;
    bins = binCount;
    hold = std::clamp (holdFrames, 0, 255);
    const auto nb = static_cast<std::size_t> (bins);
    sources.assign (nb, 0.0f);
    nearest.assign (nb, 0);
    peaks.assign (nb, 0);
    below.assign (nb, 0);
    above.assign (nb, 0);
    exact.assign (nb, 0.0f);
    peakFlags.assign (nb, 0);
    starts.assign (nb, 0);
    ends.assign (nb, 0);
    anchors.assign (nb, 0);
    centres.assign (nb, 0.0f);
    crowded.assign (nb, 0);
    freeRegions.assign (nb, 0);
    stretches.assign (nb, 1.0f);
    freeBins.assign (nb, 0);
    recent.assign (nb, 0);
    previousMagnitude.assign (nb, 0.0f);
    olderMagnitude.assign (nb, 0.0f);
    previousResolving.assign (nb, 0.0f);
    numRegions = 0;
    sinceAttack = hold + 1;
    calmLoudest = 0.0f;
}

void PeakMap::reset() noexcept
{
    std::fill (recent.begin(), recent.end(), 0);
    std::fill (previousMagnitude.begin(), previousMagnitude.end(), 0.0f);
    std::fill (olderMagnitude.begin(), olderMagnitude.end(), 0.0f);
    std::fill (previousResolving.begin(), previousResolving.end(), 0.0f);
    sinceAttack = hold + 1;
    calmLoudest = 0.0f;
}

VORLAN_WIDE float PeakMap::findPeaks (const float* magnitude, const float* frequency, float binsPerRadian) noexcept
{
    const auto nb = bins;
    const auto loudest = fastmath::largest (magnitude, nb);
    const auto threshold = loudest * peakFloor;

    // The first and last bins are peaks above the bin inside them.
    auto* __restrict peakBins = peaks.data();
    auto count = 0;
    peakBins[0] = 0;
    count += magnitude[0] > threshold && magnitude[0] >= magnitude[1] ? 1 : 0;
    count += fastmath::findPeaks (magnitude, nb, threshold, peakFlags.data(), peakBins + count);
    peakBins[count] = nb - 1;
    count += magnitude[nb - 1] > threshold && magnitude[nb - 1] > magnitude[nb - 2] ? 1 : 0;

    // A reading more than a bin from its own bin's centre (or none at all) is the bin's centre.
    auto* __restrict peakFrequencies = exact.data();
    for (auto i = 0; i < count; ++i)
    {
        const auto k = static_cast<float> (peakBins[i]);
        const auto f = frequency[peakBins[i]] * binsPerRadian;
        peakFrequencies[i] = std::abs (f - k) <= 1.0f ? f : k;
    }
    numPeaks = count;
    return loudest;
}

void PeakMap::testCrowding (const float* magnitude, const float* frequency, float binsPerRadian, float loudest, bool attack,
                            const float* resolving, const unsigned char* locked) noexcept
{
    // Partials closer than the main lobe's width (two bins either side) are not resolved: their
    // peaks merge and part from frame to frame, and the frequency read at a peak mixes both. Such
    // a peak is crowded: another peak at least a tenth as loud within three bins, or a main lobe
    // whose bins' frequencies show a second partial in it (lobeHoldsTwo) and whose energy beats
    // (lobeSteady: one partial moving within the frame pulls its bins much as two do). DC and the top
    // bin stay where they are, and peaks 20 dB or more below the frame's loudest bin are left
    // locked: in a voice those are breath and the bins between the harmonics, and freeing them
    // would blur its formants.
    const auto nb = bins;
    for (auto i = 0; i < numPeaks; ++i)
    {
        const auto ui = static_cast<std::size_t> (i);
        const auto k = peaks[ui];
        crowded[ui] = 0;
        if (attack || k == 0 || k == nb - 1 || magnitude[k] < crowdFloor * loudest || (locked != nullptr && locked[k] != 0))
            continue;
        auto isCrowded = false;
        if (resolving != nullptr)
        {
            // The same tests on the magnitudes read under the resolving window, about this
            // partial's peak there.
            auto kc = k;
            for (auto j = std::max (1, k - 1); j <= std::min (nb - 2, k + 1); ++j)
                if (resolving[j] > resolving[kc])
                    kc = j;
            for (auto j = std::max (1, kc - 3); j <= std::min (nb - 2, kc + 3); ++j)
                if (j != kc && resolving[j] > resolving[j - 1] && resolving[j] >= resolving[j + 1]
                    && resolving[j] >= 0.1f * resolving[kc])
                    isCrowded = true;
            // Under vibrato the block's long window shows a partial's sweep as two peaks, one at
            // each turn, a few bins apart, as it would two partials. The frame's own magnitudes
            // (its window short where it is synthesised) tell them apart where it is short
            // enough (seesBeats): two partials that near beat there, and the energy about them
            // swings from frame to frame, while one that sweeps keeps it (taken for two, it went
            // on as free bins, each at its own mean frequency, and a 523 Hz note with 40 c of
            // vibrato came out at 0.26-1.31 of its level).
            if (isCrowded && seesBeats && heldSteady (magnitude, kc))
                isCrowded = false;
            if (! isCrowded)
                isCrowded = lobeHoldsTwo (resolving, frequency, kc, binsPerRadian) && ! lobeSteady (resolving, previousResolving.data(), kc);
        }
        else
        {
            for (auto j : { i - 1, i + 1 })
                if (j >= 0 && j < numPeaks && std::abs (peaks[static_cast<std::size_t> (j)] - k) <= 3
                    && magnitude[peaks[static_cast<std::size_t> (j)]] >= 0.1f * magnitude[k])
                    isCrowded = true;
            if (! isCrowded)
                isCrowded = lobeHoldsTwo (magnitude, frequency, k, binsPerRadian) && ! lobeSteady (magnitude, previousMagnitude.data(), k);
        }
        crowded[ui] = isCrowded ? 2 : 0;
    }
}

void PeakMap::rememberCrowding (const float* magnitude, float loudest, bool attack, const unsigned char* locked) noexcept
{
    // Two partials in one lobe look like one partial whenever they are in phase, so the test
    // above passes and fails in turn as they beat, and the region would go from free to locked
    // and back. A peak within two bins of one found crowded in the last few frames stays crowded,
    // in a frame that holds an attack too: the held partials under an attack go on as before.
    // Frames that hold an attack do not count down that memory (they test nothing afresh), and
    // for a block after an attack a remembered peak is measured against the loudest bin of the
    // last frame before it: a louder note arriving does not push the partials held under it
    // below the floor (locked as one region and moved with its peak, a weak pair of them would
    // land a few cents off for as long as the note lasts).
    const auto nb = bins;
    sinceAttack = attack ? 0 : std::min (sinceAttack + 1, hold + 1);
    const auto afterAttack = sinceAttack <= hold;
    if (! afterAttack)
        calmLoudest = loudest;
    const auto rememberedFloor = crowdFloor * (afterAttack ? std::min (loudest, calmLoudest) : loudest);
    for (auto i = 0; i < numPeaks; ++i)
    {
        const auto ui = static_cast<std::size_t> (i);
        const auto k = peaks[ui];
        if (crowded[ui] == 0 && k != 0 && k != nb - 1 && magnitude[k] >= rememberedFloor
            && recent[static_cast<std::size_t> (k)] != 0 && (locked == nullptr || locked[k] == 0))
            crowded[ui] = 1;
    }
    if (! attack)
        for (auto& r : recent)
            r = r > 0 ? static_cast<unsigned char> (r - 1) : r;
    for (auto i = 0; i < numPeaks; ++i)
        if (crowded[static_cast<std::size_t> (i)] == 2)
        {
            crowded[static_cast<std::size_t> (i)] = 1;
            const auto k = peaks[static_cast<std::size_t> (i)];
            for (auto j = std::max (0, k - 2); j <= std::min (nb - 1, k + 2); ++j)
                recent[static_cast<std::size_t> (j)] = static_cast<unsigned char> (hold);
        }
}

VORLAN_WIDE void PeakMap::placeRegions (const float* magnitude, float ratio, const unsigned char* locked, const float* sweepMoves) noexcept
{
    const auto nb = bins;
    const auto lastBin = static_cast<float> (nb - 1);
    numRegions = 0;
    std::fill (freeBins.begin(), freeBins.end(), 0);

    if (numPeaks == 0)
    {
        for (auto b = 0; b < nb; ++b)
        {
            const auto src = static_cast<float> (b) / ratio;
            sources[static_cast<std::size_t> (b)] = src <= lastBin ? src : -1.0f;
        }
        return;
    }

    // Each peak owns the input bins out to the quietest bin between it and its neighbours (the
    // first of equals).
    {
        const auto n = numPeaks;
        const auto* __restrict peak = peaks.data();
        auto* __restrict low = below.data();
        auto* __restrict high = above.data();
        for (auto i = 0; i + 1 < n; ++i)
        {
            auto lowest = peak[i];
            auto lowestMagnitude = magnitude[lowest];
            for (auto k = peak[i] + 1; k < peak[i + 1]; ++k)
            {
                const auto quieter = magnitude[k] < lowestMagnitude;
                lowest = quieter ? k : lowest;
                lowestMagnitude = quieter ? magnitude[k] : lowestMagnitude;
            }
            high[i] = lowest;
        }
        high[n - 1] = nb - 1;
        low[0] = 0;
        for (auto i = 1; i < n; ++i)
            low[i] = high[i - 1];
    }

    // Output bin b belongs to the first peak whose region's top, moved, lies at or above it:
    // each region's bins are one run, from above the last one's top to its own.
    auto b = 0;
    for (auto region = 0; region < numPeaks && b < nb; ++region)
    {
        const auto ur = static_cast<std::size_t> (region);
        const auto top = static_cast<float> (above[ur]) * ratio;
        const auto last = std::min (nb - 1, static_cast<int> (top));
        if (last < b)
            continue;

        // A crowded region is scaled (b reads b / r), so each of its partials lands near its
        // own target; the others move rigidly with their peak.
        const auto lowest = static_cast<float> (below[ur]), highest = static_cast<float> (above[ur]);
        auto* __restrict source = sources.data();
        auto stretch = 1.0f;
        if (crowded[ur] != 0)
        {
            for (auto k = b; k <= last; ++k)
                source[k] = std::clamp (static_cast<float> (k) / ratio, lowest, highest);
            std::fill (freeBins.begin() + b, freeBins.begin() + last + 1, static_cast<unsigned char> (1));
        }
        else if (locked != nullptr && locked[peaks[ur]] == sweeping)
        {
            // The lobe is as wide as the window makes it (about sweepLobeBins either side)
            // and as its sweep across the frame does (the bins it moved in an interval), the two
            // added as squares; transposed, only the sweep is r times as wide. Scaled by the
            // whole ratio, a partial that moved little had its time envelope within the frame
            // squeezed by r (shifted up, frames that no longer overlap to a constant level: a
            // 196 Hz note with 25 c of vibrato at +7 beat at the frame rate, -3.3 to +1.8 dB).
            // Shifted down the whole ratio stays: squeezed, the envelope widens and frames still
            // add to a steady level, and the deep vibrato of a high note kept its curve better
            // (523 Hz with 40 c at -7: 3.6 c against 5.4).
            stretch = ratio;
            if (sweepMoves != nullptr && ratio > 1.0f)
            {
                const auto sweep = sweepMoves[peaks[ur]], lobe2 = sweepLobeBins * sweepLobeBins;
                stretch = std::sqrt ((lobe2 + ratio * ratio * sweep * sweep) / (lobe2 + sweep * sweep));
            }
            const auto centre = exact[ur], invRatio = 1.0f / stretch;
            for (auto k = b; k <= last; ++k)
                source[k] = std::clamp (centre + (static_cast<float> (k) - centre * ratio) * invRatio, lowest, highest);
        }
        else
        {
            const auto shift = exact[ur] * (ratio - 1.0f);
            for (auto k = b; k <= last; ++k)
                source[k] = std::clamp (static_cast<float> (k) - shift, lowest, highest);
        }

        const auto un = static_cast<std::size_t> (numRegions);
        starts[un] = b;
        ends[un] = last;
        centres[un] = exact[ur] * ratio;
        freeRegions[un] = crowded[ur];
        stretches[un] = stretch;
        ++numRegions;
        b = last + 1;
    }
    std::fill (sources.begin() + b, sources.end(), -1.0f);

    for (auto r = 0; r < numRegions; ++r)
    {
        const auto ur = static_cast<std::size_t> (r);
        anchors[ur] = std::clamp (static_cast<int> (std::lround (centres[ur])), starts[ur], ends[ur]);
    }
}

VORLAN_WIDE void PeakMap::findNearestBins() noexcept
{
    const auto nb = bins;
    for (auto b = 0; b < nb; ++b)
    {
        const auto src = sources[static_cast<std::size_t> (b)];
        if (src < 0.0f)
        {
            nearest[static_cast<std::size_t> (b)] = 0;
            continue;
        }
        const auto k0 = std::min (static_cast<int> (src), nb - 2);
        nearest[static_cast<std::size_t> (b)] = src - static_cast<float> (k0) < 0.5f ? k0 : k0 + 1;
    }
}

// After the steps it runs: a function built twice (VORLAN_WIDE) is defined before its first call.
void PeakMap::map (const float* magnitude, const float* frequency, int fftSize, float ratio, bool attack, const float* resolving,
                   const unsigned char* locked, const float* sweepMoves) noexcept
{
    const auto binsPerRadian = static_cast<float> (fftSize) / fastmath::twoPi;
    const auto loudest = findPeaks (magnitude, frequency, binsPerRadian);
    testCrowding (magnitude, frequency, binsPerRadian, loudest, attack, resolving, locked);
    rememberCrowding (magnitude, loudest, attack, locked);
    placeRegions (magnitude, ratio, locked, sweepMoves);
    findNearestBins();
    std::swap (olderMagnitude, previousMagnitude);
    std::copy (magnitude, magnitude + bins, previousMagnitude.begin());
    if (resolving != nullptr)
        std::copy (resolving, resolving + bins, previousResolving.begin());
}
} // namespace vorlan
