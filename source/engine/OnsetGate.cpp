#include "engine/OnsetGate.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// A segment this many times more energetic than every one before it (in the frame and the half
// block before it) starts an attack.
constexpr float rise = 5.0f;
} // namespace

void OnsetGate::prepare (int blockSamples, int fftSize, int intervalSamples, int centreSample)
{
    block = blockSamples;
    centre = centreSample < 0 ? block / 2 : centreSample;
    size = fftSize;
    interval = std::clamp (intervalSamples, 1, block);
    // Enough whole intervals to cover half a block, for each measure.
    history.assign (2 * static_cast<std::size_t> ((block / 2 + interval - 1) / interval), 0.0f);
    reset();
}

void OnsetGate::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    historyAt = 0;
}

VORLAN_WIDE int OnsetGate::find (const float* const* frames, int channels) noexcept
{
    const auto length = block / segments;
    // Measure 0 reads the samples, measure 1 their first differences (the same sound with each
    // partial weighted by its frequency).
    const auto valueAt = [&] (int measure, int c, int i)
    {
        const auto x = frames[c][i];
        return measure == 0 ? x : x - (i > 0 ? frames[c][i - 1] : x);
    };
    const auto magnitudeAt = [&] (int measure, int i)
    {
        auto m = 0.0f;
        for (auto c = 0; c < channels; ++c)
            m = std::max (m, std::abs (valueAt (measure, c, i)));
        return m;
    };

    // Each segment's sums, sample after sample; several segments side by side, so that each
    // add waits only on its own sum.
    constexpr int together = 8;
    static_assert (segments % together == 0);
    for (auto s0 = 0; s0 < segments; s0 += together)
    {
        float energy[together] {}, slope[together] {};
        for (auto c = 0; c < channels; ++c)
        {
            const auto* x = frames[c];
            for (auto j = 0; j < length; ++j)
                for (auto t = 0; t < together; ++t)
                {
                    const auto i = (s0 + t) * length + j;
                    const auto d = i > 0 ? x[i] - x[i - 1] : 0.0f;
                    energy[t] += x[i] * x[i];
                    slope[t] += d * d;
                }
        }
        for (auto t = 0; t < together; ++t)
        {
            energies[static_cast<std::size_t> (s0 + t)] = energy[t];
            energies[static_cast<std::size_t> (segments + s0 + t)] = slope[t];
        }
    }

    const auto slots = history.size() / 2;
    float loudestBefore[2] {};
    for (std::size_t h = 0; h < slots; ++h)
        for (auto m = 0; m < 2; ++m)
            loudestBefore[m] = std::max (loudestBefore[m], history[static_cast<std::size_t> (m) * slots + h]);

    // The segments that start within the first interval leave the frame before the next one.
    if (slots > 0)
    {
        for (auto m = 0; m < 2; ++m)
        {
            auto leaving = 0.0f;
            for (auto s = 0; s < segments && s * length < interval; ++s)
                leaving = std::max (leaving, energies[static_cast<std::size_t> (m * segments + s)]);
            history[static_cast<std::size_t> (m) * slots + static_cast<std::size_t> (historyAt)] = leaving;
        }
        historyAt = (historyAt + 1) % static_cast<int> (slots);
    }

    for (auto s = 0; s < segments; ++s)
    {
        for (auto m = 0; m < 2; ++m)
        {
            const auto energy = energies[static_cast<std::size_t> (m * segments + s)];
            if (s > 0 && energy > rise * loudestBefore[m] && energy > 1.0e-8f * static_cast<float> (length))
            {
                auto peak = 0.0f;
                for (auto i = s * length; i < (s + 1) * length; ++i)
                    peak = std::max (peak, magnitudeAt (m, i));
                auto i = s * length;
                while (i < (s + 1) * length - 1 && magnitudeAt (m, i) < 0.1f * peak)
                    ++i;
                return i;
            }
        }
        for (auto m = 0; m < 2; ++m)
            loudestBefore[m] = std::max (loudestBefore[m], energies[static_cast<std::size_t> (m * segments + s)]);
    }
    return -1;
}

void OnsetGate::gate (const float* frame, const float* window, float* fftOutput, int onset) noexcept
{
    const auto length = block / segments;
    const auto ramp = std::max (1, length / 4);
    const auto attackRamp = std::max (1, length / 32);
    const auto count = (onset + length - 1) / length;
    const auto scale = 1.0f / static_cast<float> (size);

    for (auto s = 0; s < count; ++s)
    {
        auto inputEnergy = 0.0f, outputEnergy = 0.0f;
        for (auto i = s * length; i < std::min ((s + 1) * length, onset); ++i)
        {
            const auto x = frame[i] * window[i];
            const auto y = fftOutput[rotated (i)] * scale;
            inputEnergy += x * x;
            outputEnergy += y * y;
        }
        gains[static_cast<std::size_t> (s)] = outputEnergy > inputEnergy ? std::sqrt ((inputEnergy + 1.0e-30f) / outputEnergy) : 1.0f;
    }

    for (auto i = 0; i < onset; ++i)
    {
        const auto s = i / length;
        auto g = gains[static_cast<std::size_t> (s)];
        const auto last = (s + 1) * length >= onset;
        const auto toEnd = std::min ((s + 1) * length, onset) - i; // samples left in this segment
        const auto r = last ? attackRamp : ramp;
        if (toEnd <= r)
        {
            const auto next = last ? 1.0f : gains[static_cast<std::size_t> (s + 1)];
            const auto t = static_cast<float> (r - toEnd + 1) / static_cast<float> (r + 1);
            g += (next - g) * t;
        }
        fftOutput[rotated (i)] *= g;
    }
}

void OnsetGate::addFromOnset (const float* newOutput, float* fftOutput, int onset) const noexcept
{
    const auto ramp = std::max (1, block / segments / 32);
    for (auto i = 0; i < size; ++i)
    {
        // i counts samples of the frame, oldest first (beyond the block: the transform's padding).
        const auto j = rotated (i);
        auto g = 1.0f;
        if (i < onset)
            g = onset - i > ramp ? 0.0f : static_cast<float> (ramp - (onset - i) + 1) / static_cast<float> (ramp + 1);
        fftOutput[j] += g * newOutput[j];
    }
}
} // namespace vorlan
