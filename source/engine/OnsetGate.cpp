#include "engine/OnsetGate.h"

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

void OnsetGate::prepare (int blockSamples, int fftSize, int intervalSamples)
{
    block = blockSamples;
    size = fftSize;
    interval = std::clamp (intervalSamples, 1, block);
    // Enough whole intervals to cover half a block.
    history.assign (static_cast<std::size_t> ((block / 2 + interval - 1) / interval), 0.0f);
    reset();
}

void OnsetGate::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    historyAt = 0;
}

int OnsetGate::find (const float* const* frames, int channels) noexcept
{
    const auto length = block / segments;
    const auto magnitudeAt = [&] (int i)
    {
        auto m = 0.0f;
        for (auto c = 0; c < channels; ++c)
            m = std::max (m, std::abs (frames[c][i]));
        return m;
    };

    for (auto s = 0; s < segments; ++s)
    {
        auto energy = 0.0f;
        for (auto c = 0; c < channels; ++c)
            for (auto i = s * length; i < (s + 1) * length; ++i)
                energy += frames[c][i] * frames[c][i];
        energies[static_cast<std::size_t> (s)] = energy;
    }

    auto loudestBefore = 0.0f;
    for (const auto e : history)
        loudestBefore = std::max (loudestBefore, e);

    // The segments that start within the first interval leave the frame before the next one.
    auto leaving = 0.0f;
    for (auto s = 0; s < segments && s * length < interval; ++s)
        leaving = std::max (leaving, energies[static_cast<std::size_t> (s)]);
    if (! history.empty())
    {
        history[static_cast<std::size_t> (historyAt)] = leaving;
        historyAt = (historyAt + 1) % static_cast<int> (history.size());
    }

    for (auto s = 0; s < segments; ++s)
    {
        const auto energy = energies[static_cast<std::size_t> (s)];
        if (s > 0 && energy > rise * loudestBefore && energy > 1.0e-8f * static_cast<float> (length))
        {
            auto peak = 0.0f;
            for (auto i = s * length; i < (s + 1) * length; ++i)
                peak = std::max (peak, magnitudeAt (i));
            auto i = s * length;
            while (i < (s + 1) * length - 1 && magnitudeAt (i) < 0.1f * peak)
                ++i;
            return i;
        }
        loudestBefore = std::max (loudestBefore, energy);
    }
    return -1;
}

void OnsetGate::gate (const float* frame, const float* window, float* fftOutput, int onset) noexcept
{
    const auto half = block / 2;
    const auto length = block / segments;
    const auto ramp = std::max (1, length / 4);
    const auto attackRamp = std::max (1, length / 32);
    const auto count = (onset + length - 1) / length;
    const auto scale = 1.0f / static_cast<float> (size);
    const auto rotated = [&] (int i) { return i < half ? i - half + size : i - half; };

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
} // namespace vorlan
