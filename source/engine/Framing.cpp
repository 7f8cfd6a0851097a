#include "engine/Framing.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorlan
{
void Framing::prepare (int channels, int blockSamples, int intervalSamples, int fftSize, int synthesisSamples, int movingIntervals)
{
    blockSize = blockSamples;
    interval = intervalSamples;
    transformSize = fftSize;
    synthLength = synthesisSamples > 0 && synthesisSamples < blockSamples ? synthesisSamples : blockSamples;
    centre = synthLength == blockSize ? blockSize / 2 : blockSize - synthLength / 2;

    const auto n = static_cast<std::size_t> (blockSize);
    const auto ns = static_cast<std::size_t> (synthLength);
    movingUnread = 0;
    chans.resize (static_cast<std::size_t> (channels));
    for (auto& c : chans)
    {
        c.input.assign (n, 0.0f);
        c.output.assign (2 * ns, 0.0f);
    }

    const auto hann = [] (double i, double length) { return 0.5 - 0.5 * std::cos (2.0 * fastmath::piDouble * i / length); };
    const auto blockHann = [&] (std::vector<float>& w)
    {
        w.resize (n);
        for (std::size_t i = 0; i < n; ++i)
            w[i] = static_cast<float> (hann (static_cast<double> (i), static_cast<double> (blockSize)));
    };
    // The moving frame's window m over the `length` samples from frame sample `start` where the
    // synthesis window s is: m s fftSize = h / sum_frames h, h a Hann window `movingIntervals`
    // intervals long raised to `power`, from sample `first` of that stretch. finish (v, share)
    // gives m at sample v from share = h / sum_frames h, or 0 where it has none.
    const auto placeMovingWindow = [&] (std::size_t start, std::size_t length, int first, double power, auto finish)
    {
        const auto span = movingIntervals * interval;
        const auto hop = static_cast<std::size_t> (interval);
        std::vector<double> h (length, 0.0), hOverlap (hop, 0.0);
        for (auto i = 0; i < span; ++i)
            h[static_cast<std::size_t> (first + i)] = std::pow (hann (static_cast<double> (i), static_cast<double> (span)), power);
        for (std::size_t v = 0; v < length; ++v)
            hOverlap[v % hop] += h[v];
        movingWindow.assign (n, 0.0f);
        for (std::size_t v = 0; v < length; ++v)
            if (h[v] > 0.0)
                movingWindow[start + v] = static_cast<float> (finish (v, h[v] / hOverlap[v % hop]));
        while (movingUnread < blockSize && movingWindow[n - 1 - static_cast<std::size_t> (movingUnread)] == 0.0f)
            ++movingUnread;
    };
    window.resize (n);
    synthesis.resize (ns);
    frequencyWindow.clear();
    if (synthLength == blockSize)
    {
        blockHann (window);

        std::vector<double> overlap (static_cast<std::size_t> (interval), 0.0);
        for (std::size_t i = 0; i < n; ++i)
            overlap[i % static_cast<std::size_t> (interval)] += static_cast<double> (window[i]) * static_cast<double> (window[i]);
        for (std::size_t i = 0; i < n; ++i)
            synthesis[i] = static_cast<float> (static_cast<double> (window[i]) / overlap[i % static_cast<std::size_t> (interval)] / static_cast<double> (transformSize));

        // The moving frame: m s fftSize = h / sum_frames h, h a squared Hann window of
        // `movingIntervals` intervals about the centre. With s fftSize = w / sum_frames w^2,
        // m = h sum_frames w^2 / (w sum_frames h); where h is not 0, w is not either.
        const auto span = movingIntervals * interval;
        movingWindow.clear();
        if (movingIntervals >= 2 && span < blockSize)
            placeMovingWindow (0, n, centre - span / 2, 2.0, [&] (std::size_t i, double share)
                               { return share * overlap[i % static_cast<std::size_t> (interval)] / static_cast<double> (window[i]); });
    }
    else
    {
        movingWindow.clear();
        blockHann (frequencyWindow);
        const auto start = static_cast<std::size_t> (blockSize - synthLength); // the synthesis frame's first sample
        for (std::size_t i = 0; i < n; ++i)
            window[i] = static_cast<float> (static_cast<int> (i) < centre ? hann (static_cast<double> (i), 2.0 * centre)
                                                                         : hann (static_cast<double> (i - start), static_cast<double> (synthLength)));

        std::vector<double> overlap (static_cast<std::size_t> (interval), 0.0);
        for (std::size_t v = 0; v < ns; ++v)
            overlap[v % static_cast<std::size_t> (interval)] += std::pow (hann (static_cast<double> (v), static_cast<double> (synthLength)), 2.0);
        for (std::size_t v = 0; v < ns; ++v)
        {
            const auto target = std::pow (hann (static_cast<double> (v), static_cast<double> (synthLength)), 2.0) / overlap[v % static_cast<std::size_t> (interval)];
            const auto w = static_cast<double> (window[start + v]);
            synthesis[v] = w > 0.0 ? static_cast<float> (target / w / static_cast<double> (transformSize)) : 0.0f;
        }

        // The moving frame of a pair lies within the synthesis frame, about its centre (the
        // analysis window's peak): m s fftSize = h / sum_frames h, h the cube of a Hann window
        // `movingIntervals` intervals long. With s fftSize = g^2 / (w sum_frames g^2), g the
        // synthesis-length Hann window, m = h w sum_frames g^2 / (g^2 sum_frames h): over the
        // whole synthesis frame, a Hann window's rise times the analysis window's and a squared
        // Hann window's fall, smooth at both ends. (With the square, m would be w cut off where
        // the synthesis frame starts, whose side lobes reach neighbouring partials.)
        const auto span = movingIntervals * interval;
        if (movingIntervals >= 2 && span <= synthLength)
            placeMovingWindow (start, ns, (synthLength - span) / 2, 3.0, [&] (std::size_t v, double share)
                               {
                                   const auto g2 = std::pow (hann (static_cast<double> (v), static_cast<double> (synthLength)), 2.0);
                                   return g2 > 0.0 ? share * static_cast<double> (window[start + v]) * overlap[v % static_cast<std::size_t> (interval)] / g2 : 0.0;
                               });
    }

    // What inputEnergy and outputEnergy weigh each sample's square by: w^2 over the frame and
    // (w s)^2 over its synthesis span; 1 over the rotated transform and s^2 where overlapAdd reads.
    const auto start = n - ns;
    inputTotalWeight.resize (n);
    inputKeptWeight.assign (n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        inputTotalWeight[i] = window[i] * window[i];
    for (std::size_t v = 0; v < ns; ++v)
        inputKeptWeight[start + v] = window[start + v] * window[start + v] * synthesis[v] * synthesis[v];
    outputTotalWeight.assign (static_cast<std::size_t> (transformSize), 1.0f);
    outputKeptWeight.assign (static_cast<std::size_t> (transformSize), 0.0f);
    for (auto v = 0; v < synthLength; ++v)
        outputKeptWeight[rotated (v + blockSize - synthLength)] = synthesis[static_cast<std::size_t> (v)] * synthesis[static_cast<std::size_t> (v)];
    // The energies are summed over every other sample: the weights are kept even samples
    // first, then odd, so each sum reads its weights in one run.
    for (auto* weights : { &inputTotalWeight, &inputKeptWeight, &outputTotalWeight, &outputKeptWeight })
    {
        const auto all = *weights;
        const auto evens = (all.size() + 1) / 2;
        for (std::size_t i = 0; i < all.size(); ++i)
            (*weights)[i % 2 == 0 ? i / 2 : evens + i / 2] = all[i];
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

VORLAN_WIDE void Framing::write (int c, const float* in, int n) noexcept
{
    auto& ring = chans[static_cast<std::size_t> (c)].input;
    auto pos = static_cast<int> (count % blockSize);
    // In runs up to the ring's end, so each is one plain loop.
    for (auto i = 0; i < n;)
    {
        const auto run = std::min (n - i, blockSize - pos);
        float* __restrict to = ring.data() + pos;
        const float* __restrict from = in + i;
        for (auto j = 0; j < run; ++j)
        {
            const auto x = from[j];
            to[j] = std::isfinite (x) ? std::clamp (x, -inputLimit, inputLimit) : 0.0f;
        }
        i += run;
        pos = pos + run == blockSize ? 0 : pos + run;
    }
}

void Framing::advance (int n) noexcept
{
    count += n;
}

// Before its callers: a function built twice (VORLAN_WIDE) is defined before its first call.
VORLAN_WIDE void Framing::windowed (const float* frame, const float* weights, int about, float* fftInput, int samplesEarly) const noexcept
{
    // Frame samples [0, about) go to the end of the transform, [about, block) to its start;
    // what lies between stays zero. A frame that ends samplesEarly samples before the one the
    // transform is for holds its sample i at i + samplesEarly; the newest samplesEarly are not
    // in yet, and the window is 0 there.
    const auto* __restrict x = frame + samplesEarly;
    const auto* __restrict w = weights;
    auto* __restrict out = fftInput;
    const auto known = blockSize - samplesEarly;
    std::fill (out + (blockSize - about), out + (transformSize - about), 0.0f);
    for (auto i = 0; i < about; ++i)
        out[transformSize - about + i] = x[i] * w[i];
    for (auto i = about; i < known; ++i)
        out[i - about] = x[i] * w[i];
    for (auto i = std::max (about, known); i < blockSize; ++i)
        out[i - about] = 0.0f;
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
    windowed (frame, window.data(), centre, fftInput);
}

void Framing::frequencyFrame (const float* frame, float* fftInput) const noexcept
{
    windowed (frame, frequencyWindow.data(), blockSize / 2, fftInput);
}

void Framing::movingFrame (const float* frame, float* fftInput, int samplesEarly) const noexcept
{
    windowed (frame, movingWindow.data(), centre, fftInput, std::clamp (samplesEarly, 0, movingUnread));
}

namespace
{
/** sum x[i]^2 a[i] and sum x[i]^2 b[i] over i = first, first + 2, ... below n, a and b holding
    the weights of those samples only (a[m] for sample first + 2 m), in eight independent lanes
    so that the adds do not wait on each other. */
VORLAN_WIDE void weightedEnergies (const float* __restrict x, const float* __restrict a, const float* __restrict b, int first, int n,
                                   float& sumA, float& sumB) noexcept
{
    constexpr int lanes = 8;
    float partA[lanes] {}, partB[lanes] {};
    auto m = 0;
#if defined(__GNUC__) || defined(__clang__)
    // Each step's sixteen samples loaded as two vectors and their every other one picked out.
    using Lanes = float __attribute__ ((vector_size (lanes * sizeof (float))));
    Lanes laneA {}, laneB {};
    for (; first + 2 * (m + lanes) <= n; m += lanes)
    {
        Lanes low, high, wa, wb;
        std::memcpy (&low, x + first + 2 * m, sizeof (Lanes));
        std::memcpy (&high, x + first + 2 * m + lanes, sizeof (Lanes));
        std::memcpy (&wa, a + m, sizeof (Lanes));
        std::memcpy (&wb, b + m, sizeof (Lanes));
        const Lanes picked = __builtin_shufflevector (low, high, 0, 2, 4, 6, 8, 10, 12, 14);
        const Lanes e = picked * picked;
        laneA += e * wa;
        laneB += e * wb;
    }
    std::memcpy (partA, &laneA, sizeof (Lanes));
    std::memcpy (partB, &laneB, sizeof (Lanes));
#else
    for (; first + 2 * (m + lanes) <= n; m += lanes)
        for (auto l = 0; l < lanes; ++l)
        {
            const auto e = x[first + 2 * (m + l)] * x[first + 2 * (m + l)];
            partA[l] += e * a[m + l];
            partB[l] += e * b[m + l];
        }
#endif
    for (; first + 2 * m < n; ++m)
    {
        const auto e = x[first + 2 * m] * x[first + 2 * m];
        partA[0] += e * a[m];
        partB[0] += e * b[m];
    }
    for (auto l = 0; l < lanes; ++l)
    {
        sumA += partA[l];
        sumB += partB[l];
    }
}

/** Where the weights of the samples first, first + 2, ... begin in weights split by parity. */
std::size_t fromParity (int first, int n) noexcept
{
    return first == 0 ? 0 : static_cast<std::size_t> ((n + 1) / 2);
}
} // namespace

void Framing::inputEnergy (const float* frame, int first, float& total, float& kept) const noexcept
{
    const auto at = fromParity (first, blockSize);
    weightedEnergies (frame, inputTotalWeight.data() + at, inputKeptWeight.data() + at, first, blockSize, total, kept);
}

void Framing::outputEnergy (const float* fftOutput, int first, float& total, float& kept) const noexcept
{
    const auto at = fromParity (first, transformSize);
    weightedEnergies (fftOutput, outputTotalWeight.data() + at, outputKeptWeight.data() + at, first, transformSize, total, kept);
}

VORLAN_WIDE void Framing::overlapAdd (int c, const float* fftOutput, float gain) noexcept
{
    auto& acc = chans[static_cast<std::size_t> (c)].output;
    const auto ring = 2 * synthLength;
    auto pos = static_cast<int> (((count - synthLength) % ring + ring) % ring);
    const auto start = blockSize - synthLength;
    // In runs that are contiguous in the transform (which wraps at the frame's centre) and in
    // the ring alike, so each run is one plain loop.
    for (auto v = 0; v < synthLength;)
    {
        const auto i = start + v;
        auto run = std::min (synthLength - v, ring - pos);
        if (i < centre)
            run = std::min (run, centre - i);
        float* __restrict out = acc.data() + pos;
        const float* __restrict in = fftOutput + rotated (i);
        const float* __restrict s = synthesis.data() + v;
        for (auto j = 0; j < run; ++j)
            out[j] += in[j] * s[j] * gain;
        v += run;
        pos += run;
        if (pos == ring)
            pos = 0;
    }
}

void Framing::read (int c, float* out, int n, int writable) noexcept
{
    // The n samples just written started at count - n; their output is latency() samples older,
    // which in a ring of twice that is the same as latency() samples ahead. Each is taken (the
    // first `writable` of them) and its place cleared, in runs up to the ring's end.
    auto& acc = chans[static_cast<std::size_t> (c)].output;
    const auto ring = 2 * synthLength;
    auto pos = static_cast<int> ((count - n + synthLength) % ring);
    for (auto i = 0; i < n;)
    {
        const auto run = std::min (n - i, ring - pos);
        const auto taken = std::clamp (writable - i, 0, run);
        std::copy (acc.data() + pos, acc.data() + pos + taken, out + i);
        std::fill (acc.data() + pos, acc.data() + pos + run, 0.0f);
        i += run;
        pos = pos + run == ring ? 0 : pos + run;
    }
}
} // namespace vorlan
