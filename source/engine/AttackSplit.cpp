/*
 * Splits an attack frame's spectrum into the partials the attack brought and those already
 * sounding. prepare sizes every buffer and must run first. remember keeps the magnitude of each
 * frame without an attack. mark compares an attack frame against that kept magnitude per peak-map
 * region and flags new regions and their bins. synthesise then uses the bin flags to invert the
 * two parts separately, adding the new part only from the onset through the gate.
 */
#include "engine/AttackSplit.h"

#include "engine/OnsetGate.h"
#include "engine/PeakMap.h"

#include <algorithm>

namespace vorlan
{
void AttackSplit::prepare (int binCount, int fftSize)
{
    numBins = binCount;
    const auto nb = static_cast<std::size_t> (numBins);
    steady.assign (nb, 0.0f);
    regions.assign (nb, 0);
    bins.assign (nb, 0);
    newSpectrum.allocate (nb);
    newTime.allocate (static_cast<std::size_t> (fftSize));
}

void AttackSplit::reset() noexcept
{
    std::fill (steady.begin(), steady.end(), 0.0f);
}

void AttackSplit::remember (const float* magnitude) noexcept
{
    std::copy (magnitude, magnitude + numBins, steady.begin());
}

bool AttackSplit::mark (const PeakMap& map, const float* magnitude) noexcept
{
    constexpr float newRise = 2.0f;
    // Cleared each call, so no bin stays flagged from an earlier map.
    std::fill (bins.begin(), bins.end(), 0);
    auto anyNew = false, anyHeld = false;
    for (auto r = 0; r < map.regions(); ++r)
    {
        const auto k = map.sourceBin (map.regionAnchor (r));
        auto before = steady[static_cast<std::size_t> (k)];
        if (k > 0)
            before = std::max (before, steady[static_cast<std::size_t> (k - 1)]);
        if (k + 1 < numBins)
            before = std::max (before, steady[static_cast<std::size_t> (k + 1)]);
        // Example: steady at k - 1, k and k + 1 of 0.1, 0.3 and 0.2 gives before 0.3, so a
        // magnitude of 0.7 (above 0.6) marks the region new.
        const auto isNew = magnitude[k] > newRise * before;
        regions[static_cast<std::size_t> (r)] = isNew ? 1 : 0;
        if (isNew)
            std::fill (bins.begin() + map.regionStart (r), bins.begin() + map.regionEnd (r) + 1, 1);
        anyNew = anyNew || isNew;
        anyHeld = anyHeld || ! isNew;
    }
    // A frame that is all new or all held returns false.
    return anyNew && anyHeld;
}

void AttackSplit::synthesise (const RealFft& fft, Complex* all, float* time, const OnsetGate& gate, int onset) noexcept
{
    auto* fresh = newSpectrum.data();
    for (auto b = 0; b < numBins; ++b)
    {
        const auto isNew = bins[static_cast<std::size_t> (b)] != 0;
        fresh[b][0] = isNew ? all[b][0] : 0.0f;
        fresh[b][1] = isNew ? all[b][1] : 0.0f;
        if (isNew)
            all[b][0] = all[b][1] = 0.0f;
    }
    fft.inverse (fresh, newTime.data());
    fft.inverse (all, time);
    gate.addFromOnset (newTime.data(), time, onset);
}
} // namespace vorlan
