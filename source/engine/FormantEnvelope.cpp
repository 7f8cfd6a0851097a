#include "engine/FormantEnvelope.h"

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

void FormantEnvelope::prepare (int blockSamples, int fftSize)
{
    block = blockSamples;
    bins = fftSize / 2 + 1;
    size = fftSize / 2; // half the frame's bins are enough for a window half as long
    coarseBins = size / 2 + 1;

    fft.prepare (size);
    time.allocate (static_cast<std::size_t> (size));
    spectrum.allocate (static_cast<std::size_t> (coarseBins));

    window.resize (static_cast<std::size_t> (std::max (2, block / 2)));
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * static_cast<double> (i) / static_cast<double> (window.size())));

    const auto nc = static_cast<std::size_t> (coarseBins);
    power.assign (nc, 0.0f);
    logMagnitude.assign (nc, 0.0f);
    fit.assign (nc, 0.0f);
    envelope.assign (static_cast<std::size_t> (bins), 0.0f);

    // The quefrency axis is in samples at any FFT size; the inverse FFT's 1 / size is folded in.
    lifter.resize (nc);
    const auto q1 = static_cast<double> (block) / 60.0;
    const auto q2 = static_cast<double> (block) / 40.0;
    for (std::size_t q = 0; q < nc; ++q)
    {
        const auto qd = static_cast<double> (q);
        double l = 0.0;
        if (qd <= q1)
            l = 1.0;
        else if (qd < q2)
            l = 0.5 + 0.5 * std::cos (3.14159265358979323846 * (qd - q1) / (q2 - q1));
        lifter[q] = static_cast<float> (l / static_cast<double> (size));
    }
}

void FormantEnvelope::measure (const float* const* frames, int channels) noexcept
{
    const auto length = static_cast<int> (window.size());
    const auto half = length / 2;
    const auto first = block / 2 - half; // the window's first sample within the frame

    std::fill (power.begin(), power.end(), 0.0f);
    for (auto c = 0; c < channels; ++c)
    {
        std::fill (time.data(), time.data() + size, 0.0f);
        for (auto i = 0; i < length; ++i)
        {
            const auto j = i < half ? i - half + size : i - half;
            time[static_cast<std::size_t> (j)] = frames[c][first + i] * window[static_cast<std::size_t> (i)];
        }
        fft.forward (time.data(), spectrum.data());
        for (auto j = 0; j < coarseBins; ++j)
            power[static_cast<std::size_t> (j)] += spectrum[static_cast<std::size_t> (j)][0] * spectrum[static_cast<std::size_t> (j)][0]
                                                   + spectrum[static_cast<std::size_t> (j)][1] * spectrum[static_cast<std::size_t> (j)][1];
    }

    auto loudest = 0.0f;
    for (const auto p : power)
        loudest = std::max (loudest, p);
    const auto floorLevel = std::max (loudest * 1.0e-10f, 1.0e-30f);
    for (std::size_t j = 0; j < power.size(); ++j)
        logMagnitude[j] = 0.5f * std::log (power[j] + floorLevel);
    std::copy (logMagnitude.begin(), logMagnitude.end(), fit.begin());

    for (auto round = 0; round < rounds; ++round)
    {
        for (auto j = 0; j < coarseBins; ++j)
        {
            const auto v = std::max (logMagnitude[static_cast<std::size_t> (j)], fit[static_cast<std::size_t> (j)]);
            time[static_cast<std::size_t> (j)] = v;
            if (j > 0 && j < size - j)
                time[static_cast<std::size_t> (size - j)] = v;
        }
        fft.forward (time.data(), spectrum.data());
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
    for (auto k = 0; k < bins; ++k)
    {
        const auto position = static_cast<float> (k) * 0.5f;
        const auto j = std::min (static_cast<int> (position), coarseBins - 2);
        const auto t = position - static_cast<float> (j);
        envelope[static_cast<std::size_t> (k)] = fit[static_cast<std::size_t> (j)] * (1.0f - t) + fit[static_cast<std::size_t> (j + 1)] * t;
    }
}
} // namespace vorlan
