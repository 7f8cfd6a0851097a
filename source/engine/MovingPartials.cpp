#include "engine/MovingPartials.h"

#include "engine/FastMath.h"
#include "engine/PeakMap.h"

#include <algorithm>
#include <cmath>


namespace vorlan
{
namespace
{
// Peaks this far below the block's loudest bin are left as they are (weak partials gain little,
// and a noisy spectrum has many such peaks).
constexpr float peakFloor = 1.0e-2f;
// What else within a partial's lobe in the moving frame makes it unresolved, as a share of it.
constexpr float otherShare = 0.1f;
// A partial whose moving frame held less than this share of its level a frame ago has arrived.
constexpr float arrivedShare = 0.5f;
// A sweep's span reaches out to where the moving frame holds this share of the partial's level,
// at most spanLobes lobes from it (and spanPart of its frequency).
constexpr float spanShare = 0.05f;
constexpr int spanLobes = 4;
// Neighbours at least this share of a partial bound the bins taken about it.
constexpr float sideShare = 0.05f;
// A sweeping partial whose lobe's peak moved this many bins in an interval is followed there
// (MovingPartials::moved); a smaller move, rounded, would misplace it by up to half a bin.
constexpr float followBins = 1.0f;
// A partial whose reading or whose lobe's peak moved this many bins in an interval sweeps.
constexpr float sweepBins = 0.5f;
// The most the moving frame's energy about a sweeping partial may change over three frames, as
// a share of it: one partial keeps its energy however fast it moves, while partials that beat
// within the moving frame's lobe gain and lose it.
constexpr float steadyShare = 0.02f;
// A resolved partial moves when the moving frame reads it this share of its bin's mean
// frequency over two blocks or more from it (3 cents)...
constexpr float motionPart = 0.00173f;
// ...and it counts if it is at least this share of the loudest bin.
constexpr float motionLevel = 0.03f;
// The spectrum moves when, over a block, this share of its resolved partials moves (and at least
// motionPartials of them are there to tell).
constexpr float motionShare = 0.6f;
constexpr int motionPartials = 3;
// A crowded partial lies on a moving series at 2 to seriesHarmonics times a moving resolved
// partial, within seriesBins and seriesPart of its frequency (the voices of an ensemble's
// harmonic spread a few cents about it).
constexpr float seriesHarmonics = 8.0f;
constexpr float seriesBins = 1.0f;
constexpr float seriesPart = 0.02f;
// The lowest this many moving resolved partials are the series' bases (the fundamentals and the
// harmonics below a crowd; a noisy spectrum has hundreds of peaks).
constexpr int seriesBaseCount = 24;
} // namespace

void MovingPartials::prepare (int binCount, float lobeBins, int holdFrames, bool shortOfBlock)
{
    bins = binCount;
    blockResolves = shortOfBlock;
    lobe = static_cast<int> (std::ceil (lobeBins));
    reach = lobe + 2;
    hold = std::clamp (holdFrames, 0, 253);
    const auto nb = static_cast<std::size_t> (bins);
    peaks.assign (nb, 0);
    list.assign (nb, 0);
    takenBins.assign (nb, 0);
    peakFlags.assign (nb, 0);
    held.assign (nb, 0);
    swept.assign (nb, 0);
    lockedBins.assign (nb, 0);
    released.assign (nb, 0);
    levels.assign (nb, 0.0f);
    seriesBases.assign (static_cast<std::size_t> (seriesBaseCount), 0.0f);
    motionShares.assign (static_cast<std::size_t> (std::max (hold, 1)), 0.0f);
    olderShortMagnitude.assign (nb, 0.0f);
    expectations.assign (nb, 0.0f);
    shifts.assign (nb, 0);
    lobeMoves.assign (nb, 0.0f);
    places.assign (nb, 0.0f);
    previousPlaces.assign (nb, 0.0f);
    previousShortMagnitude.assign (nb, 0.0f);
    spanLevels.assign (nb, 0.0f);
    reset();
}

void MovingPartials::reset() noexcept
{
    std::fill (takenBins.begin(), takenBins.end(), 0);
    std::fill (shifts.begin(), shifts.end(), 0);
    std::fill (held.begin(), held.end(), 0);
    std::fill (swept.begin(), swept.end(), 0);
    std::fill (lockedBins.begin(), lockedBins.end(), 0);
    std::fill (released.begin(), released.end(), 0);
    std::fill (motionShares.begin(), motionShares.end(), 0.0f);
    motionAt = 0;
    sinceAttack = 0;
    moves = false;
    numBases = 0;
    std::fill (olderShortMagnitude.begin(), olderShortMagnitude.end(), 0.0f);
    std::fill (places.begin(), places.end(), 0.0f);
    std::fill (previousPlaces.begin(), previousPlaces.end(), 0.0f);
    std::fill (previousShortMagnitude.begin(), previousShortMagnitude.end(), 0.0f);
    numTaken = 0;
    numPeaks = 0;
}

fastmath::ThreeEnergies MovingPartials::energiesOver (const float* shortMagnitude, int from, int to) const noexcept
{
    return fastmath::energiesOver (shortMagnitude, previousShortMagnitude.data(), olderShortMagnitude.data(), bins, from, to);
}

bool MovingPartials::steadyAbout (const float* shortMagnitude, int from, int to) const noexcept
{
    return energiesOver (shortMagnitude, from, to).heldWithin (steadyShare);
}

namespace
{
/** largest[j] = std::max ({ a[j], b[j], c[j] }) (the first of equals), over n values. */
VORLAN_WIDE void largestOfThree (int n, const float* __restrict a, const float* __restrict b, const float* __restrict c,
                                 float* __restrict largest) noexcept
{
    for (auto j = 0; j < n; ++j)
    {
        auto most = a[j];
        most = most < b[j] ? b[j] : most;
        most = most < c[j] ? c[j] : most;
        largest[j] = most;
    }
}
} // namespace

MovingPartials::Span MovingPartials::sweepSpan (int k) const noexcept
{
    const auto level = [this] (int j) { return spanLevels[static_cast<std::size_t> (j)]; };
    auto peak = 0.0f;
    for (auto j = std::max (0, k - lobe); j <= std::min (bins - 1, k + lobe); ++j)
        peak = std::max (peak, level (j));
    const auto floor = spanShare * peak;
    const auto most = std::min (spanLobes * lobe, static_cast<int> (spanPart * static_cast<float> (k)));
    // Out a lobe further than the span reaches, to tell whether it stands alone.
    const auto further = most + lobe;
    auto from = k, to = k;
    while (from > 1 && k - from < further && level (from - 1) >= floor)
        --from;
    while (to < bins - 2 && to - k < further && level (to + 1) >= floor)
        ++to;
    return { std::max (from, k - most), std::min (to, k + most), k - from < further && to - k < further };
}

void MovingPartials::markSwept (int from, int to) noexcept
{
    for (auto j = std::max (0, from); j <= std::min (bins - 1, to); ++j)
        swept[static_cast<std::size_t> (j)] = static_cast<unsigned char> (hold);
}

VORLAN_WIDE int MovingPartials::findPeaks (const float* magnitude) noexcept
{
    const auto nb = bins;
    loudest = fastmath::largest (magnitude, nb);
    const auto threshold = loudest * peakFloor;
    const auto count = fastmath::findPeaks (magnitude, nb, threshold, peakFlags.data(), peaks.data());
    for (auto i = 0; i < count; ++i)
        levels[static_cast<std::size_t> (i)] = magnitude[peaks[static_cast<std::size_t> (i)]];
    numPeaks = count;
    return numPeaks;
}

void MovingPartials::measureMotion (const float* meanFrequency, const float* shortNow, float binsPerRadian, const PeakMap& map) noexcept
{
    // The resolved partials: not crowded lately, nor let go from a crowd, and loud enough to
    // read well. In a chord they hold still; under vibrato they move.
    auto resolved = 0, moving = 0;
    numBases = 0;
    for (auto i = 0; i < numPeaks; ++i)
    {
        const auto k = peaks[static_cast<std::size_t> (i)];
        const auto mean = meanFrequency[k];
        if (map.recentlyCrowded (k) || released[static_cast<std::size_t> (k)] != 0 || levels[static_cast<std::size_t> (i)] < motionLevel * loudest
            || mean <= 0.0f || ! apartInBlock (i, k))
            continue;
        ++resolved;
        if (std::abs (shortNow[k] - mean) >= motionPart * mean)
        {
            ++moving;
            if (numBases < seriesBaseCount)
                seriesBases[static_cast<std::size_t> (numBases++)] = shortNow[k] * binsPerRadian;
        }
    }
    // For two blocks after an attack the means mix in what sounded before it.
    sinceAttack = std::min (sinceAttack + 1, 2 * hold);
    const auto settled = sinceAttack >= 2 * hold;
    motionShares[static_cast<std::size_t> (motionAt)] = settled && resolved >= motionPartials ? static_cast<float> (moving) / static_cast<float> (resolved) : 0.0f;
    motionAt = (motionAt + 1) % static_cast<int> (motionShares.size());
    auto sum = 0.0f;
    for (const auto share : motionShares)
        sum += share;
    moves = sum >= motionShare * static_cast<float> (motionShares.size());
}

bool MovingPartials::onMovingSeries (float f) const noexcept
{
    for (auto i = 0; i < numBases; ++i)
    {
        const auto base = seriesBases[static_cast<std::size_t> (i)];
        const auto h = std::nearbyint (f / std::max (base, 0.5f));
        if (h >= 2.0f && h <= seriesHarmonics && std::abs (f - h * base) <= seriesBins + seriesPart * f)
            return true;
    }
    return false;
}

bool MovingPartials::apartInBlock (int i, int at) const noexcept
{
    if (! blockResolves)
        return true;
    const auto apart = (3 * lobe + 1) / 2;
    auto single = at > apart;
    for (auto p = i - 1; p >= 0 && single && peaks[static_cast<std::size_t> (p)] >= at - apart; --p)
        single = levels[static_cast<std::size_t> (p)] < otherShare * levels[static_cast<std::size_t> (i)];
    for (auto p = i + 1; p < numPeaks && single && peaks[static_cast<std::size_t> (p)] <= at + apart; ++p)
        single = levels[static_cast<std::size_t> (p)] < otherShare * levels[static_cast<std::size_t> (i)];
    return single;
}

void MovingPartials::find (const float* frequency, const float* meanFrequency, const float* shortMagnitude, const float* shortNow,
                           const float* shortBefore, int fftSize, const PeakMap& map) noexcept
{
    const auto nb = bins;
    const auto binsPerRadian = static_cast<float> (fftSize) / fastmath::twoPi;
    for (auto i = 0; i < numTaken; ++i)
    {
        takenBins[static_cast<std::size_t> (list[static_cast<std::size_t> (i)])] = 0;
        shifts[static_cast<std::size_t> (list[static_cast<std::size_t> (i)])] = 0;
        lobeMoves[static_cast<std::size_t> (list[static_cast<std::size_t> (i)])] = 0.0f;
    }
    numTaken = 0;

    std::swap (places, previousPlaces);
    std::fill (places.begin(), places.end(), 0.0f);
    for (auto& h : held)
        h = h > 0 ? static_cast<unsigned char> (h - 1) : h;
    for (auto& h : swept)
        h = h > 0 ? static_cast<unsigned char> (h - 1) : h;
    for (auto& h : released)
        h = h > 0 ? static_cast<unsigned char> (h - 1) : h;
    measureMotion (meanFrequency, shortNow, binsPerRadian, map);
    // Each bin's largest over this frame and the two before, for every sweep's span at once.
    largestOfThree (nb, shortMagnitude, previousShortMagnitude.data(), olderShortMagnitude.data(), spanLevels.data());
    // A crowded partial is let go where the spectrum moves and it lies on a moving series.
    const auto letGo = [&] (int k) { return moves && onMovingSeries (frequency[k] * binsPerRadian); };
    const auto shortPeak = [shortMagnitude] (int j) { return shortMagnitude[j] > shortMagnitude[j - 1] && shortMagnitude[j] >= shortMagnitude[j + 1]; };
    auto lastTop = 0;
    for (auto i = 0; i < numPeaks; ++i)
    {
        const auto k = peaks[static_cast<std::size_t> (i)];
        const auto uk = static_cast<std::size_t> (k);
        const auto now = shortNow[k] * binsPerRadian;
        if (std::abs (now - shortBefore[k] * binsPerRadian) >= moveBins || std::abs (now - frequency[k] * binsPerRadian) >= moveBins)
        {
            // Readings count once the moving frame has held the partial at much its level for
            // the frames they span (this one and the two before): a partial's first readings
            // are of its phase against the silence. A partial high enough to sweep further
            // than a lobe within the moving frame is smeared over a span of bins instead, its
            // lobe wide and low where it sweeps and tall at its turns: there the energy over
            // its span (sweepSpan) is what it holds.
            const auto wide = fastSweeps (k);
            auto spanFrom = k, spanTo = k;
            auto now0 = 0.0f, now1 = 0.0f, now2 = 0.0f;
            if (wide)
            {
                const auto span = sweepSpan (k);
                spanFrom = span.from;
                spanTo = span.to;
                const auto e = energiesOver (shortMagnitude, spanFrom, spanTo);
                now0 = std::sqrt (e.now);
                now1 = std::sqrt (e.before);
                now2 = std::sqrt (e.older);
            }
            else
            {
                for (auto j = std::max (0, k - lobe); j <= std::min (nb - 1, k + lobe); ++j)
                {
                    now0 = std::max (now0, shortMagnitude[j]);
                    now1 = std::max (now1, previousShortMagnitude[static_cast<std::size_t> (j)]);
                    now2 = std::max (now2, olderShortMagnitude[static_cast<std::size_t> (j)]);
                }
            }
            const auto kept = [] (float x, float y) { return y >= arrivedShare * x && x >= arrivedShare * y; };
            if (now0 > 0.0f && kept (now0, now1) && kept (now1, now2))
            {
                // From its second frame of moving on.
                auto wasMoving = false;
                for (auto j = std::max (0, k - lobe); j <= std::min (nb - 1, k + lobe); ++j)
                    wasMoving = wasMoving || held[static_cast<std::size_t> (j)] != 0;
                // Over the bins its readings span: a fast sweep is somewhere else next frame.
                const auto before = shortBefore[k] * binsPerRadian, inBlock = frequency[k] * binsPerRadian;
                const auto from = std::max (0, std::min (k, static_cast<int> (std::floor (std::min ({ now, before, inBlock })))) - 2);
                const auto to = std::min (nb - 1, std::max (k, static_cast<int> (std::ceil (std::max ({ now, before, inBlock })))) + 2);
                const auto mark = static_cast<unsigned char> (wasMoving ? hold + 1 : hold + 2);
                for (auto j = from; j <= to; ++j)
                    held[static_cast<std::size_t> (j)] = mark;
                // (Not where the readings swing with a neighbour's that the moving frame cannot
                // hold apart.)
                const auto apart = apartInBlock (i, k);
                if (apart && std::abs (now - before) >= sweepBins && steadyAbout (shortMagnitude, from - lobe, to + lobe))
                {
                    markSwept (from, to);
                }
                else if (apart && wide && std::abs (now - before) >= sweepBins && steadyAbout (shortMagnitude, spanFrom, spanTo))
                {
                    // A sweep too fast for the moving frame: the readings at the block's peaks
                    // are of bins its smeared lobe passes, each near its own frequency, so the
                    // partial is wherever its span is, and the energy held is over all of it.
                    for (auto j = spanFrom; j <= spanTo; ++j)
                        if (held[static_cast<std::size_t> (j)] == 0)
                            held[static_cast<std::size_t> (j)] = mark;
                    markSwept (spanFrom, spanTo);
                }
            }
        }
        // held counts down from hold + 2 the frame a partial is first found moving: it is
        // taken once it has gone below that.
        const auto crowded = map.recentlyCrowded (k) && swept[uk] == 0;
        if (held[uk] == 0 || held[uk] > hold + 1 || (crowded && ! letGo (k)))
            continue;

        // The moving frame's lobe peaks where the partial is at the centre, some bins from the
        // block's peak (the middle of its sweep, or one of its turns). Two peaks of one sweep
        // in the block find the same lobe: it is taken once.
        auto top = k;
        for (auto j = std::max (1, k - lobe); j <= std::min (nb - 2, k + lobe); ++j)
            if (shortMagnitude[j] > shortMagnitude[top])
                top = j;
        // A partial that sweeps faster than the moving frame resolves is smeared over its span,
        // rippled, and where it turns within the frame folded back on itself: the ripples' peaks
        // are not partials of their own (taken apart, each went on with its own move, and they
        // cancelled: the upper harmonics of a high note's deep vibrato lost half their level for
        // 15-20 ms at every turn). Where the span stands alone it is one partial, taken whole
        // about its strongest bin; where a neighbour's sweep joins it (a low voice's upper
        // harmonics, a chord's), its peaks are taken one by one as before.
        auto whole = Span {};
        if (swept[static_cast<std::size_t> (top)] != 0 && fastSweeps (top))
        {
            const auto span = sweepSpan (top);
            if (span.alone)
            {
                whole = span;
                for (auto j = std::max (1, span.from); j <= std::min (nb - 2, span.to); ++j)
                    if (shortMagnitude[j] > shortMagnitude[top])
                        top = j;
            }
        }
        const auto firstFree = numTaken > 0 ? list[static_cast<std::size_t> (numTaken - 1)] + 1 : 1;
        if (top <= lastTop || top < firstFree || top >= nb - 1)
            continue;
        auto single = true;
        for (auto j = std::max (1, top - lobe - 1); j <= std::min (nb - 2, top + lobe + 1) && single; ++j)
            single = j == top || ! shortPeak (j) || shortMagnitude[j] < otherShare * shortMagnitude[top];
        single = single && apartInBlock (i, top);
        // Nor in its first frame: a partial that has just begun reads nothing yet (its phase a
        // frame ago was the silence's), and whether it beats with another is not known.
        auto before = 0.0f, level = shortMagnitude[top];
        for (auto j = std::max (0, top - reach); j <= std::min (nb - 1, top + reach); ++j)
            before = std::max (before, previousShortMagnitude[static_cast<std::size_t> (j)]);
        // A sweep that turns within the moving frame folds back on itself, and its lobe can
        // show two peaks: a partial found sweeping lately is one whatever its lobe shows.
        single = single || swept[static_cast<std::size_t> (top)] != 0 || whole.alone;
        // A fast sweep's lobe is low and wide where it sweeps and tall at its turns, and a
        // frame ago it lay elsewhere in its span: it has arrived only if its span held much less
        // energy then.
        if (swept[static_cast<std::size_t> (top)] != 0 && fastSweeps (top))
        {
            const auto span = sweepSpan (top);
            const auto e = energiesOver (shortMagnitude, span.from, span.to);
            level = std::sqrt (e.now);
            before = std::sqrt (e.before);
        }
        if (! single || before < arrivedShare * level)
            continue;
        lastTop = whole.alone ? std::max (top, whole.to) : top;

        // Where the lobe peaks (log-parabolic), now and a frame ago.
        auto place = static_cast<float> (top);
        const auto a = std::log (shortMagnitude[top - 1] + 1.0e-30f), b = std::log (shortMagnitude[top] + 1.0e-30f),
                   c = std::log (shortMagnitude[top + 1] + 1.0e-30f);
        if (a - 2.0f * b + c < 0.0f)
            place += std::clamp (0.5f * (a - c) / (a - 2.0f * b + c), -0.5f, 0.5f);
        // A frame ago: the nearest lobe taken then, within a sweep of two lobes an interval
        // (the upper partials of a deep vibrato on a high note sweep as far).
        auto was = previousPlaces[static_cast<std::size_t> (top)];
        for (auto d = 1; d <= 2 * lobe && was == 0.0f; ++d)
        {
            if (top - d >= 0 && previousPlaces[static_cast<std::size_t> (top - d)] > 0.0f)
                was = previousPlaces[static_cast<std::size_t> (top - d)];
            else if (top + d < nb && previousPlaces[static_cast<std::size_t> (top + d)] > 0.0f)
                was = previousPlaces[static_cast<std::size_t> (top + d)];
        }
        const auto mean = was > 0.0f && std::abs (was - place) < static_cast<float> (3 * lobe) ? 0.5f * (was + place) : place;
        for (auto j = std::max (0, top - lobe); j <= std::min (nb - 1, top + lobe); ++j)
            places[static_cast<std::size_t> (j)] = place;
        if (was > 0.0f && std::abs (was - place) >= sweepBins)
            markSwept (static_cast<int> (std::min (was, place)) - lobe, static_cast<int> (std::max (was, place)) + lobe + 1);

        // Out to the quietest bins within reach, short of another peak that matters (and of
        // the bins already taken).
        const auto lo = std::max (top - reach, firstFree);
        const auto hi = std::min (nb - 2, top + reach);
        auto low = top, high = top;
        if (whole.alone)
        {
            low = std::max (whole.from, firstFree);
            high = std::min (whole.to, nb - 2);
        }
        else
        {
            for (auto j = top - 1; j >= lo && ! (shortPeak (j) && shortMagnitude[j] >= sideShare * shortMagnitude[top]); --j)
                if (shortMagnitude[j] <= shortMagnitude[low])
                    low = j;
            for (auto j = top + 1; j <= hi && ! (shortPeak (j) && shortMagnitude[j] >= sideShare * shortMagnitude[top]); ++j)
                if (shortMagnitude[j] <= shortMagnitude[high])
                    high = j;
        }
        // Let go from a crowd: for a block its bins say nothing of whether the spectrum moves.
        if (crowded)
            std::fill (released.begin() + low, released.begin() + high + 1, static_cast<unsigned char> (hold));
        for (auto j = low; j <= high; ++j)
        {
            // Taken in the frame before too, its lobe holds its sweep (PeakMap::sweeping).
            takenBins[static_cast<std::size_t> (j)] = was > 0.0f ? PeakMap::sweeping : 1;
            expectations[static_cast<std::size_t> (j)] = mean / binsPerRadian;
            shifts[static_cast<std::size_t> (j)] = was > 0.0f && std::abs (place - was) >= followBins ? static_cast<int> (std::lround (place - was)) : 0;
            lobeMoves[static_cast<std::size_t> (j)] = was > 0.0f ? std::abs (place - was) : 0.0f;
            list[static_cast<std::size_t> (numTaken++)] = j;
        }
    }
    {
        // Taken bins keep their mark, the others are 1 where swept: chosen by bits, so the loop
        // runs wide.
        const auto* __restrict taken = takenBins.data();
        const auto* __restrict sweptHere = swept.data();
        auto* __restrict locked = lockedBins.data();
        for (auto j = 0; j < nb; ++j)
            locked[j] = static_cast<unsigned char> (taken[j] | ((taken[j] == 0) & (sweptHere[j] != 0)));
    }
    // A crowded partial let go that was not taken (it holds still this frame) is locked as one
    // partial all the same: moved with its peak, not left at its mean over two blocks.
    if (moves)
        for (auto i = 0; i < numPeaks; ++i)
        {
            const auto k = peaks[static_cast<std::size_t> (i)];
            const auto uk = static_cast<std::size_t> (k);
            if (takenBins[uk] == 0 && map.recentlyCrowded (k) && swept[uk] == 0 && letGo (k))
            {
                lockedBins[uk] = 1;
                released[uk] = static_cast<unsigned char> (hold);
            }
        }
    std::swap (olderShortMagnitude, previousShortMagnitude);
    std::copy (shortMagnitude, shortMagnitude + nb, previousShortMagnitude.begin());
}
} // namespace vorlan
