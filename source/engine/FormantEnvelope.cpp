#include "engine/FormantEnvelope.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// Rounds of the upward fit (each one forward and one inverse FFT): the second lifts the smoothed
// log spectrum onto the partials' peaks; more rounds chase single peaks.
constexpr int rounds = 2;
} // namespace

void FormantEnvelope::prepare (int blockSamples, int fftSize, int centreSample)
{
    block = blockSamples;
    bins = fftSize / 2 + 1;
    size = fftSize / 2; // half the frame's bins are enough for a window half as long
    coarseBins = size / 2 + 1;

    fft.prepare (size);
    time.allocate (static_cast<std::size_t> (size));
    spectrum.allocate (static_cast<std::size_t> (coarseBins));

    window.resize (static_cast<std::size_t> (std::max (2, block / 2)));
    const auto length = static_cast<int> (window.size());
    first = std::clamp ((centreSample < 0 ? block / 2 : centreSample) - length / 2, 0, std::max (0, block - length));
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * fastmath::piDouble * static_cast<double> (i) / static_cast<double> (window.size())));

    const auto nc = static_cast<std::size_t> (coarseBins);
    power.assign (nc, 0.0f);
    logMagnitude.assign (nc, 0.0f);
    fit.assign (nc, 0.0f);
    envelope.assign (static_cast<std::size_t> (bins), 0.0f);

    // The quefrency axis is in samples at any FFT size; the inverse FFT's 1 / size is folded in.
    coarseLifter.resize (nc);
    fineLifter.assign (nc, 0.0f);
    finePeriod = -1;
    fillLifter (coarseLifter, static_cast<double> (block) / 60.0, static_cast<double> (block) / 40.0);
}

void FormantEnvelope::fillLifter (std::vector<float>& lifter, double pass, double stop) const noexcept
{
    const auto scale = 1.0 / static_cast<double> (size);
    for (std::size_t q = 0; q < lifter.size(); ++q)
    {
        const auto qd = static_cast<double> (q);
        auto l = 0.0;
        if (qd <= pass)
            l = 1.0;
        else if (qd < stop)
            l = 0.5 + 0.5 * std::cos (fastmath::piDouble * (qd - pass) / (stop - pass));
        lifter[q] = static_cast<float> (l * scale);
    }
}

VORLAN_WIDE void FormantEnvelope::measure (const float* const* frames, int channels, int samplesEarly) noexcept
{
    const auto length = static_cast<int> (window.size());
    const auto half = length / 2;
    const auto from = first + std::clamp (samplesEarly, 0, unreadSamples());

    std::fill (power.begin(), power.end(), 0.0f);
    for (auto c = 0; c < channels; ++c)
    {
        // The window's first half at the transform's end, its second half at the start.
        const auto* __restrict x = frames[c] + from;
        const auto* __restrict w = window.data();
        auto* __restrict t = time.data();
        std::fill (t, t + size, 0.0f);
        for (auto i = 0; i < half; ++i)
            t[i - half + size] = x[i] * w[i];
        for (auto i = half; i < length; ++i)
            t[i - half] = x[i] * w[i];
        fft.forward (time.data(), spectrum.data());
        for (auto j = 0; j < coarseBins; ++j)
            power[static_cast<std::size_t> (j)] += spectrum[static_cast<std::size_t> (j)][0] * spectrum[static_cast<std::size_t> (j)][0]
                                                   + spectrum[static_cast<std::size_t> (j)][1] * spectrum[static_cast<std::size_t> (j)][1];
    }

    const auto loudest = fastmath::largest (power.data(), coarseBins);
    const auto floorLevel = std::max (loudest * 1.0e-10f, 1.0e-30f);
    for (std::size_t j = 0; j < power.size(); ++j)
        logMagnitude[j] = 0.5f * std::log (power[j] + floorLevel);
    std::copy (logMagnitude.begin(), logMagnitude.end(), fit.begin());

    for (auto round = 0; round < rounds; ++round)
    {
        // The fit's input, even about 0 (its upper half the lower one mirrored).
        for (auto j = 0; j < coarseBins; ++j)
            time[static_cast<std::size_t> (j)] = std::max (logMagnitude[static_cast<std::size_t> (j)], fit[static_cast<std::size_t> (j)]);
        for (auto j = 1; j < size - j; ++j)
            time[static_cast<std::size_t> (size - j)] = time[static_cast<std::size_t> (j)];
        fft.forward (time.data(), spectrum.data());

        if (round == 0)
        {
            // The voice's period P: the strongest quefrency between 2 and 20 ms (50-500 Hz).
            // Later rounds keep quefrencies to min(block/36, 0.65 P), faded out by
            // min(block/26, 0.9 P): as fine as the period allows, never into it.
            const auto lo = block / 60, hi = std::min (block / 6, coarseBins - 1);
            auto period = lo;
            for (auto q = lo + 1; q <= hi; ++q)
                if (spectrum[static_cast<std::size_t> (q)][0] > spectrum[static_cast<std::size_t> (period)][0])
                    period = q;
            // The voice holds its period from frame to frame: the lifter is made again only
            // when the period changes.
            if (period != finePeriod)
            {
                const auto p = static_cast<double> (period);
                const auto pass = std::min (static_cast<double> (block) / 36.0, 0.65 * p);
                const auto stop = std::max (pass + 8.0, std::min (static_cast<double> (block) / 26.0, 0.9 * p));
                fillLifter (fineLifter, pass, stop);
                finePeriod = period;
            }
        }

        const auto& lifter = round == 0 ? coarseLifter : fineLifter;
        for (auto q = 0; q < coarseBins; ++q)
        {
            spectrum[static_cast<std::size_t> (q)][0] *= lifter[static_cast<std::size_t> (q)];
            spectrum[static_cast<std::size_t> (q)][1] = 0.0f;
        }
        fft.inverse (spectrum.data(), time.data());
        for (auto j = 0; j < coarseBins; ++j)
            fit[static_cast<std::size_t> (j)] = time[static_cast<std::size_t> (j)];
    }

    // The envelope's bins are twice as wide as the frame's.
    const auto* __restrict coarse = fit.data();
    auto* __restrict fine = envelope.data();
    for (auto k = 0; k < bins; ++k)
    {
        const auto j = std::min (k / 2, coarseBins - 2);
        const auto t = static_cast<float> (k) * 0.5f - static_cast<float> (j);
        fine[k] = coarse[j] * (1.0f - t) + coarse[j + 1] * t;
    }
}
} // namespace vorlan
