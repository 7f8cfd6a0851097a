#include "engine/Framing.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
void Framing::prepare (int channels, int blockSamples, int intervalSamples, int fftSize)
{
    blockSize = blockSamples;
    interval = intervalSamples;
    transformSize = fftSize;

    const auto n = static_cast<std::size_t> (blockSize);
    chans.resize (static_cast<std::size_t> (channels));
    for (auto& c : chans)
    {
        c.input.assign (n, 0.0f);
        c.output.assign (2 * n, 0.0f);
    }

    window.resize (n);
    for (std::size_t i = 0; i < n; ++i)
        window[i] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * static_cast<double> (i) / static_cast<double> (blockSize)));

    std::vector<double> overlap (static_cast<std::size_t> (interval), 0.0);
    for (std::size_t i = 0; i < n; ++i)
        overlap[i % static_cast<std::size_t> (interval)] += static_cast<double> (window[i]) * static_cast<double> (window[i]);

    synthesis.resize (n);
    for (std::size_t i = 0; i < n; ++i)
        synthesis[i] = static_cast<float> (static_cast<double> (window[i]) / overlap[i % static_cast<std::size_t> (interval)] / static_cast<double> (transformSize));

    // What inputEnergy and outputEnergy weigh each sample's square by: w^2 and (w s)^2 over the
    // frame; 1 and s^2 over the rotated transform (0 over its padding, which overlapAdd drops).
    inputTotalWeight.resize (n);
    inputKeptWeight.resize (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        inputTotalWeight[i] = window[i] * window[i];
        inputKeptWeight[i] = window[i] * window[i] * synthesis[i] * synthesis[i];
    }
    const auto half = blockSize / 2;
    outputTotalWeight.assign (static_cast<std::size_t> (transformSize), 1.0f);
    outputKeptWeight.assign (static_cast<std::size_t> (transformSize), 0.0f);
    for (auto i = 0; i < blockSize; ++i)
    {
        const auto j = i < half ? i - half + transformSize : i - half;
        outputKeptWeight[static_cast<std::size_t> (j)] = synthesis[static_cast<std::size_t> (i)] * synthesis[static_cast<std::size_t> (i)];
    }

    reset();
}

void Framing::reset() noexcept
{
    for (auto& c : chans)
    {
        std::fill (c.input.begin(), c.input.end(), 0.0f);
        std::fill (c.output.begin(), c.output.end(), 0.0f);
    }
    count = 0;
}

void Framing::write (int c, const float* in, int n) noexcept
{
    auto& ring = chans[static_cast<std::size_t> (c)].input;
    auto pos = static_cast<int> (count % blockSize);
    for (auto i = 0; i < n; ++i)
    {
        const auto x = in[i];
        ring[static_cast<std::size_t> (pos)] = std::isfinite (x) ? std::clamp (x, -inputLimit, inputLimit) : 0.0f;
        if (++pos == blockSize)
            pos = 0;
    }
}

void Framing::advance (int n) noexcept
{
    count += n;
}

void Framing::unroll (int c, float* frame) const noexcept
{
    const auto& ring = chans[static_cast<std::size_t> (c)].input;
    const auto start = static_cast<int> (count % blockSize); // the oldest sample
    const auto firstPart = blockSize - start;
    std::copy (ring.begin() + start, ring.end(), frame);
    std::copy (ring.begin(), ring.begin() + start, frame + firstPart);
}

void Framing::analysisFrame (const float* frame, float* fftInput) const noexcept
{
    const auto half = blockSize / 2;
    const auto* w = window.data();
    std::fill (fftInput + (blockSize - half), fftInput + (transformSize - half), 0.0f);
    for (auto i = 0; i < half; ++i)
        fftInput[transformSize - half + i] = frame[i] * w[i];
    for (auto i = half; i < blockSize; ++i)
        fftInput[i - half] = frame[i] * w[i];
}

namespace
{
/** sum x[i]^2 a[i] and sum x[i]^2 b[i] over i = first, first + 2, ... below n, in eight
    independent lanes so that the adds do not wait on each other. */
void weightedEnergies (const float* __restrict x, const float* __restrict a, const float* __restrict b, int first, int n,
                       float& sumA, float& sumB) noexcept
{
    constexpr int lanes = 8;
    float partA[lanes] {}, partB[lanes] {};
    auto i = first;
    for (; i + 2 * lanes <= n; i += 2 * lanes)
        for (auto l = 0; l < lanes; ++l)
        {
            const auto e = x[i + 2 * l] * x[i + 2 * l];
            partA[l] += e * a[i + 2 * l];
            partB[l] += e * b[i + 2 * l];
        }
    for (; i < n; i += 2)
    {
        const auto e = x[i] * x[i];
        partA[0] += e * a[i];
        partB[0] += e * b[i];
    }
    for (auto l = 0; l < lanes; ++l)
    {
        sumA += partA[l];
        sumB += partB[l];
    }
}
} // namespace

void Framing::inputEnergy (const float* frame, int first, float& total, float& kept) const noexcept
{
    weightedEnergies (frame, inputTotalWeight.data(), inputKeptWeight.data(), first, blockSize, total, kept);
}

void Framing::outputEnergy (const float* fftOutput, int first, float& total, float& kept) const noexcept
{
    weightedEnergies (fftOutput, outputTotalWeight.data(), outputKeptWeight.data(), first, transformSize, total, kept);
}

void Framing::overlapAdd (int c, const float* fftOutput, float gain) noexcept
{
    auto& acc = chans[static_cast<std::size_t> (c)].output;
    const auto half = blockSize / 2;
    const auto ring = 2 * blockSize;
    auto pos = static_cast<int> (((count - blockSize) % ring + ring) % ring);
    for (auto i = 0; i < blockSize; ++i)
    {
        const auto j = i < half ? i - half + transformSize : i - half;
        acc[static_cast<std::size_t> (pos)] += fftOutput[j] * synthesis[static_cast<std::size_t> (i)] * gain;
        if (++pos == ring)
            pos = 0;
    }
}

void Framing::read (int c, float* out, int n, int writable) noexcept
{
    // The n samples just written started at count - n; their output is block samples older,
    // which in a ring of 2 x block is the same as block samples ahead.
    auto& acc = chans[static_cast<std::size_t> (c)].output;
    const auto ring = 2 * blockSize;
    auto pos = static_cast<int> ((count - n + blockSize) % ring);
    for (auto i = 0; i < n; ++i)
    {
        if (i < writable)
            out[i] = acc[static_cast<std::size_t> (pos)];
        acc[static_cast<std::size_t> (pos)] = 0.0f;
        if (++pos == ring)
            pos = 0;
    }
}
} // namespace vorlan
