#include "engine/BinMeans.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
void BinMeans::prepare (int binCount, int frames)
{
    bins = binCount;
    historyFrames = std::max (1, frames);
    const auto nb = static_cast<std::size_t> (bins);
    powerHistory.assign (nb * static_cast<std::size_t> (historyFrames), 0.0f);
    frequencyHistory.assign (nb * static_cast<std::size_t> (historyFrames), 0.0f);
    powerSums.assign (nb, 0.0f);
    frequencySums.assign (nb, 0.0f);
    meanMagnitude.assign (nb, 0.0f);
    meanFrequency.assign (nb, 0.0f);
    restartFlags.assign (nb, 0);
    restartBins.assign (nb, 0);
    reset();
}

void BinMeans::reset() noexcept
{
    std::fill (powerHistory.begin(), powerHistory.end(), 0.0f);
    std::fill (frequencyHistory.begin(), frequencyHistory.end(), 0.0f);
    std::fill (powerSums.begin(), powerSums.end(), 0.0f);
    std::fill (frequencySums.begin(), frequencySums.end(), 0.0f);
    historyAt = 0;
    historyUsed = 0;
}

VORLAN_WIDE void BinMeans::update (const float* magnitudeIn, const float* frequencyIn) noexcept
{
    // Running sums over the frames seen since the last reset (at most historyFrames), summed
    // afresh once per turn of the ring so that rounding cannot build up.
    const auto nb = static_cast<std::size_t> (bins);
    const auto* __restrict magnitude = magnitudeIn;
    const auto* __restrict current = frequencyIn;
    auto* __restrict powerSum = powerSums.data();
    auto* __restrict frequencySum = frequencySums.data();
    {
        auto* __restrict power = powerHistory.data() + static_cast<std::size_t> (historyAt) * nb;
        auto* __restrict frequency = frequencyHistory.data() + static_cast<std::size_t> (historyAt) * nb;
        // A slot not yet seen since the reset holds nothing that counts.
        const auto leaving = historyUsed == historyFrames ? 1.0f : 0.0f;
        for (std::size_t k = 0; k < nb; ++k)
        {
            const auto p = magnitude[k] * magnitude[k];
            powerSum[k] += p - leaving * power[k];
            power[k] = p;
        }
        for (std::size_t k = 0; k < nb; ++k)
        {
            frequencySum[k] += current[k] - leaving * frequency[k];
            frequency[k] = current[k];
        }
    }
    historyAt = (historyAt + 1) % historyFrames;
    historyUsed = std::min (historyUsed + 1, historyFrames);
    if (historyAt == 0 && historyUsed == historyFrames)
    {
        std::fill (powerSums.begin(), powerSums.end(), 0.0f);
        std::fill (frequencySums.begin(), frequencySums.end(), 0.0f);
        for (auto h = 0; h < historyFrames; ++h)
        {
            const auto* __restrict power = powerHistory.data() + static_cast<std::size_t> (h) * nb;
            const auto* __restrict frequency = frequencyHistory.data() + static_cast<std::size_t> (h) * nb;
            for (std::size_t k = 0; k < nb; ++k)
            {
                powerSum[k] += power[k];
                frequencySum[k] += frequency[k];
            }
        }
    }

    // historyUsed is at least 1 here (this frame's slot was just counted); the bound keeps the
    // means finite whatever the count.
    const auto used = static_cast<float> (std::max (historyUsed, 1));

    // Something new in a bin starts its history again (the bins found side by side, then
    // started one by one).
    auto* __restrict fresh = restartFlags.data();
    for (std::size_t k = 0; k < nb; ++k)
        fresh[k] = static_cast<unsigned char> (magnitude[k] * magnitude[k] * used > 3.0f * powerSum[k]);
    const auto restarts = fastmath::flaggedIndices (fresh, 0, bins, restartBins.data());
    for (auto i = 0; i < restarts; ++i)
    {
        const auto k = static_cast<std::size_t> (restartBins[static_cast<std::size_t> (i)]);
        const auto p = magnitude[k] * magnitude[k];
        for (auto h = 0; h < historyFrames; ++h)
        {
            powerHistory[static_cast<std::size_t> (h) * nb + k] = p;
            frequencyHistory[static_cast<std::size_t> (h) * nb + k] = current[k];
        }
        powerSum[k] = p * used;
        frequencySum[k] = current[k] * used;
    }

    const auto scale = 1.0f / used;
    auto* __restrict meanLevel = meanMagnitude.data();
    auto* __restrict meanPitch = meanFrequency.data();
    for (std::size_t k = 0; k < nb; ++k)
    {
        meanLevel[k] = std::sqrt (std::max (powerSum[k], 0.0f) * scale);
        meanPitch[k] = frequencySum[k] * scale;
    }
}
} // namespace vorlan
