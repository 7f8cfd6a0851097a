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

void FormantEnvelope::prepare (int blockSamples, int fftSize, int centreSample, int interval)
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
    const auto centre = centreSample < 0 ? block / 2 : centreSample;
    const auto firstAbout = [&] (int sample) { return std::clamp (sample - length / 2, 0, std::max (0, block - length)); };
    centreFirst = firstAbout (centre);
    firsts.clear();
    if (interval > 0)
        firsts = { firstAbout (centre - interval / 2), firstAbout (centre + interval - interval / 2) };
    carries = interval > 0 && firsts[1] - firsts[0] == interval;
    carried = false;
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * fastmath::piDouble * static_cast<double> (i) / static_cast<double> (window.size())));

    const auto nc = static_cast<std::size_t> (coarseBins);
    power.assign (nc, 0.0f);
    logMagnitude.assign (nc, 0.0f);
    fit.assign (nc, 0.0f);
    envelopes.assign (static_cast<std::size_t> (interval > 0 ? 5 : 1) * static_cast<std::size_t> (bins), 0.0f);

    // The quefrency axis is in samples at any FFT size; the inverse FFT's 1 / size is folded in.
    coarseLifter.resize (nc);
    fineLifter.assign (nc, 0.0f);
    finePeriod = -1;
    fillLifter (coarseLifter, static_cast<double> (block) / 60.0, static_cast<double> (block) / 40.0);
}

void FormantEnvelope::fillLifter (std::vector<float>& lifter, double pass, double stop) const noexcept
{
    // Made again whenever a voice's period changes: only the fade takes a cosine.
    const auto scale = 1.0 / static_cast<double> (size);
    const auto count = static_cast<int> (lifter.size());
    const auto firstFaded = std::clamp (static_cast<int> (std::floor (pass)) + 1, 0, count);
    const auto firstZero = std::clamp (static_cast<int> (std::ceil (stop)), firstFaded, count);
    std::fill (lifter.begin(), lifter.begin() + firstFaded, static_cast<float> (scale));
    for (auto q = firstFaded; q < firstZero; ++q)
    {
        const auto l = 0.5 + 0.5 * std::cos (fastmath::piDouble * (static_cast<double> (q) - pass) / (stop - pass));
        lifter[static_cast<std::size_t> (q)] = static_cast<float> (l * scale);
    }
    std::fill (lifter.begin() + firstZero, lifter.end(), 0.0f);
}

namespace
{
/** The log magnitude of each power, with floorLevel added: 0.5 ln (power + floorLevel), into
    logMagnitude and fit. */
VORLAN_WIDE void logMagnitudes (int n, const float* __restrict power, float floorLevel, float* __restrict logMagnitude, float* __restrict fit) noexcept
{
    for (auto j = 0; j < n; ++j)
    {
        logMagnitude[j] = 0.5f * fastmath::log (power[j] + floorLevel);
        fit[j] = logMagnitude[j];
    }
}

/** t[size - j] = t[j] for 0 < j < size - j: an even sequence's upper half from its lower one.
    From one array to another part of it that never overlaps, so the loop runs wide. */
VORLAN_WIDE void mirrorHalf (const float* __restrict lower, float* __restrict upperEnd, int count) noexcept
{
    for (auto j = 1; j <= count; ++j)
        upperEnd[-j] = lower[j];
}

void mirror (float* t, int size) noexcept
{
    // The j below size - j: (size - 1) / 2 of them; they end before size - j begins.
    mirrorHalf (t, t + size, (size - 1) / 2);
}

/** fine[k], k < fineCount, interpolated linearly from coarse at k / 2 (fineCount at most
    2 coarseCount - 1): the even bins at each coarse value (weights 1 and 0), the odd ones midway
    (1/2 and 1/2), and the last at the last coarse value; the same products and sums as the
    interpolation at k / 2 bin by bin, two bins a step. */
VORLAN_WIDE void doubleResolution (const float* __restrict coarse, int coarseCount, float* __restrict fine, int fineCount) noexcept
{
    const auto at = [coarse, coarseCount] (int k)
    {
        const auto j = std::min (k / 2, coarseCount - 2);
        const auto t = static_cast<float> (k) * 0.5f - static_cast<float> (j);
        return coarse[j] * (1.0f - t) + coarse[j + 1] * t;
    };
    // Below 2 (coarseCount - 2) + 2, k / 2 is below coarseCount - 1 and t is 0 or 1/2 exactly.
    const auto pairs = std::min (coarseCount - 1, fineCount / 2);
    for (auto j = 0; j < pairs; ++j)
    {
        const auto a = coarse[j], b = coarse[j + 1];
        fine[2 * j] = a * 1.0f + b * 0.0f;
        fine[2 * j + 1] = a * 0.5f + b * 0.5f;
    }
    for (auto k = 2 * pairs; k < fineCount; ++k)
        fine[k] = at (k);
}

/** power += |spectrum|^2 over n bins. */
VORLAN_WIDE void addPower (int n, const Complex* __restrict spectrum, float* __restrict power) noexcept
{
    for (auto j = 0; j < n; ++j)
        power[j] += spectrum[j][0] * spectrum[j][0] + spectrum[j][1] * spectrum[j][1];
}
} // namespace

VORLAN_WIDE void FormantEnvelope::measureWindow (const float* const* frames, int channels, int from, int r, bool findPeriod) noexcept
{
    const auto length = static_cast<int> (window.size());
    const auto half = length / 2;

    std::fill (power.begin(), power.end(), 0.0f);
    for (auto c = 0; c < channels; ++c)
    {
        // The window's first half at the transform's end, its second half at the start.
        const auto* __restrict x = frames[c] + from;
        const auto* __restrict w = window.data();
        auto* __restrict t = time.data();
        std::fill (t + (length - half), t + (size - half), 0.0f);
        for (auto i = 0; i < half; ++i)
            t[i - half + size] = x[i] * w[i];
        for (auto i = half; i < length; ++i)
            t[i - half] = x[i] * w[i];
        fft.forward (time.data(), spectrum.data());
        addPower (coarseBins, spectrum.data(), power.data());
    }

    const auto loudest = fastmath::largest (power.data(), coarseBins);
    const auto floorLevel = std::max (loudest * 1.0e-10f, 1.0e-30f);
    logMagnitudes (coarseBins, power.data(), floorLevel, logMagnitude.data(), fit.data());

    for (auto round = 0; round < rounds; ++round)
    {
        // The fit's input, even about 0 (its upper half the lower one mirrored).
        {
            const auto* __restrict l = logMagnitude.data();
            const auto* __restrict f = fit.data();
            auto* __restrict t = time.data();
            for (auto j = 0; j < coarseBins; ++j)
                t[j] = std::max (l[j], f[j]);
            mirror (t, size);
        }
        fft.forward (time.data(), spectrum.data());

        if (round == 0 && findPeriod)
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
                const auto samples = static_cast<double> (period);
                const auto pass = std::min (static_cast<double> (block) / 36.0, 0.65 * samples);
                const auto stop = std::max (pass + 8.0, std::min (static_cast<double> (block) / 26.0, 0.9 * samples));
                fillLifter (fineLifter, pass, stop);
                finePeriod = period;
            }
        }

        {
            const auto* __restrict lifter = (round == 0 ? coarseLifter : fineLifter).data();
            auto* __restrict q = spectrum.data();
            for (auto j = 0; j < coarseBins; ++j)
            {
                q[j][0] *= lifter[j];
                q[j][1] = 0.0f;
            }
        }
        fft.inverse (spectrum.data(), time.data());
        std::copy (time.data(), time.data() + coarseBins, fit.data());
    }

    // The envelope's bins are twice as wide as the frame's.
    doubleResolution (fit.data(), coarseBins, envelopes.data() + static_cast<std::size_t> (r) * static_cast<std::size_t> (bins), bins);
}

namespace
{
/** a and b less the centre's envelope, over n values. */
VORLAN_WIDE void differences (int n, const float* __restrict centre, const float* __restrict a, const float* __restrict b,
                              float* __restrict fromA, float* __restrict fromB) noexcept
{
    for (auto k = 0; k < n; ++k)
    {
        fromA[k] = a[k] - centre[k];
        fromB[k] = b[k] - centre[k];
    }
}
} // namespace

// After the steps it runs: a function built twice (VORLAN_WIDE) is defined before its first call.
void FormantEnvelope::measure (const float* const* frames, int channels, int samplesEarly) noexcept
{
    const auto early = std::clamp (samplesEarly, 0, unreadSamples());
    // The centre first: its period makes the finer lifter the places are smoothed with.
    measureWindow (frames, channels, centreFirst + early, 0, true);
    if (places() == 0)
        return;
    const auto n = static_cast<std::size_t> (bins);
    auto* rows = envelopes.data();
    if (carried)
        std::copy (rows + 2 * n, rows + 3 * n, rows + n);
    else
        measureWindow (frames, channels, firsts[0] + early, 1, false);
    measureWindow (frames, channels, firsts[1] + early, 2, false);
    differences (bins, rows, rows + n, rows + 2 * n, rows + 3 * n, rows + 4 * n);
    carried = carries;
}
} // namespace vorlan
