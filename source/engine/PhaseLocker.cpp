/*
 * Turns a peak map and this frame's input phases into output phases, frame by frame. The caller
 * fills frequencies(), may name continued anchors with continueFrom, then calls passThrough or one
 * of the lock overloads, and finally endFrame, which keeps the frame's phases and frequencies as
 * the next frame's past. A locked region gets its anchor's phase from the previous frame plus hop
 * times its frequency, and its other bins by chaining the input's neighbour phase steps outwards.
 * A free region's bins each integrate their own frequency instead.
 */
#include "engine/PhaseLocker.h"

#include "engine/FastMath.h"
#include "engine/PeakMap.h"

#include <algorithm>
#include <initializer_list>
#include <numeric>

namespace vorlan
{
void PhaseLocker::prepare (int binCount, int interval)
{
    bins = binCount;
    hop = static_cast<float> (interval);
    const auto nb = static_cast<std::size_t> (bins);
    phase.assign (nb, 0.0f);
    previousPhase.assign (nb, 0.0f);
    frequency.assign (nb, 0.0f);
    previousFrequency.assign (nb, 0.0f);
    step.assign (nb, 0.0f);
    origins.resize (nb);
    restoreOrigins();
}

void PhaseLocker::restoreOrigins() noexcept
{
    // The identity origin: bin k continues from its own last phase, e.g. origins[5] = 5.
    std::iota (origins.begin(), origins.end(), 0);
    anyContinued = false;
}

void PhaseLocker::reset() noexcept
{
    // Every array, the current ones too: bins that lie in no region (the top of the spectrum
    // shifted down) keep whatever phase they hold, and endFrame swaps it in as an anchor's past.
    for (auto* values : { &phase, &previousPhase, &frequency, &previousFrequency, &step })
        std::fill (values->begin(), values->end(), 0.0f);
    restoreOrigins();
}

void PhaseLocker::continueFrom (int anchor, int from) noexcept
{
    if (anchor < 0 || anchor >= bins)
        return;
    // An out-of-range origin is pinned to the spectrum's ends, e.g. from = -3 continues from bin
    // 0.
    origins[static_cast<std::size_t> (anchor)] = std::clamp (from, 0, bins - 1);
    anyContinued = true;
}

void PhaseLocker::passThrough (const float* inputPhase, const float* inputFrequency) noexcept
{
    std::copy (inputPhase, inputPhase + bins, phase.begin());
    std::copy (inputFrequency, inputFrequency + bins, frequency.begin());
}

VORLAN_WIDE void PhaseLocker::takeSteps (const float* inputPhase) noexcept
{
    const auto nb = bins;
    for (auto k = 0; k + 1 < nb; ++k)
        step[static_cast<std::size_t> (k)] = fastmath::wrapPhase (inputPhase[k + 1] - inputPhase[k]);
    // The top bin has no neighbour above, so its step is 0; a chain that reaches a bin sourced
    // from the top bin adds nothing there.
    step[static_cast<std::size_t> (nb - 1)] = 0.0f;
}

void PhaseLocker::lock (const PeakMap& map, const float* inputPhase, const float* outputMagnitude, bool whole) noexcept
{
    takeSteps (inputPhase);
    const auto nb = bins;
    // With no regions, or when asked for one piece, the whole spectrum hangs off its loudest
    // output bin; on ties the strict comparison keeps the lowest bin.
    if (map.regions() == 0 || whole)
    {
        auto loudest = 0;
        for (auto b = 1; b < nb; ++b)
            if (outputMagnitude[b] > outputMagnitude[loudest])
                loudest = b;
        lockAround (map, loudest, 0, nb - 1);
        return;
    }

    for (auto r = 0; r < map.regions(); ++r)
        lockRegion (map, r);
}

void PhaseLocker::lock (const PeakMap& map, const float* inputPhase, const float* outputMagnitude, const unsigned char* newRegions) noexcept
{
    if (map.regions() == 0)
    {
        lock (map, inputPhase, outputMagnitude, true);
        return;
    }

    takeSteps (inputPhase);
    auto loudest = -1;
    for (auto r = 0; r < map.regions(); ++r)
        if (newRegions[r] != 0)
            for (auto b = map.regionStart (r); b <= map.regionEnd (r); ++b)
                if (loudest < 0 || outputMagnitude[b] > outputMagnitude[loudest])
                    loudest = b;

    // The new part as one piece (written over every bin, then the old regions over it).
    if (loudest >= 0)
        lockAround (map, loudest, 0, bins - 1);
    for (auto r = 0; r < map.regions(); ++r)
        if (newRegions[r] == 0)
            lockRegion (map, r);
}

void PhaseLocker::lockRegion (const PeakMap& map, int r) noexcept
{
    if (! map.regionFree (r))
    {
        lockAround (map, map.regionAnchor (r), map.regionStart (r), map.regionEnd (r));
        return;
    }
    for (auto b = map.regionStart (r); b <= map.regionEnd (r); ++b)
    {
        const auto ub = static_cast<std::size_t> (b);
        // The trapezoid rule over last frame's and this frame's frequency: hop 256 with 0.10 and
        // 0.12 rad per sample advances 28.16 rad before wrapping.
        phase[ub] = fastmath::wrapPhase (previousPhase[ub] + hop * 0.5f * (previousFrequency[ub] + frequency[ub]));
    }
}

void PhaseLocker::lockAround (const PeakMap& map, int anchor, int lo, int hi) noexcept
{
    const auto ua = static_cast<std::size_t> (anchor);
    // The origin lets a partial that moved whole bins continue from where its lobe was; otherwise
    // it is the anchor itself.
    phase[ua] = fastmath::wrapPhase (previousPhase[static_cast<std::size_t> (origins[ua])] + hop * frequency[ua]);

    // Upwards and downwards from the anchor: two chains, each bin waiting on its neighbour, so
    // they are walked side by side and the processor works on both at once.
    const auto* source = map.sourceBins();
    auto* p = phase.data();
    const auto* steps = step.data();
    auto up = anchor + 1, down = anchor - 1;
    const auto wrap = nearWrap;
    for (; up <= hi && down >= lo; ++up, --down)
    {
        p[up] = wrap (p[up - 1] + steps[source[up - 1]]);
        // Going down, the step between down and down + 1 is read at down's own source bin, which
        // keeps it the inverse of the upward step.
        p[down] = wrap (p[down + 1] - steps[source[down]]);
    }
    for (; up <= hi; ++up)
        p[up] = wrap (p[up - 1] + steps[source[up - 1]]);
    for (; down >= lo; --down)
        p[down] = wrap (p[down + 1] - steps[source[down]]);
}

void PhaseLocker::endFrame() noexcept
{
    // Origins hold for one frame only, so they are restored before the next frame can call
    // continueFrom.
    if (anyContinued)
        restoreOrigins();
    // Swapping leaves phase holding values from two frames ago; bins that no lock writes carry
    // those stale values into the next frame.
    std::swap (previousPhase, phase);
    std::swap (previousFrequency, frequency);
}
} // namespace vorlan
