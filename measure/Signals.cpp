/*
 * Makes test signals (harmonic tones, sines, seeded chords) and measures them with FFTW. analyse
 * gives a Hann-windowed spectrum zero-padded four times, and strongest picks and refines a peak in
 * it; peakFrequency, peakAmplitude and highBandShare read that spectrum. worstDriftCents tracks
 * partials over many windows instead, with a Blackman-Harris window, using the targets and
 * half-widths that resolvablePartials chooses from chordPartials. FFTW's planner is not
 * thread-safe, so every plan creation and destruction here takes planLock, while fftw_execute runs
 * outside it.
 */
#include "measure/Signals.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <random>

namespace vorlan::measure
{
namespace
{
constexpr double pi = 3.14159265358979323846;

std::mutex& planLock()
{
    static std::mutex m;
    return m;
}

struct Spectrum
{
    std::vector<double> magnitude;
    double binHz = 0.0;
    double windowSum = 0.0;
};

Spectrum analyse (const Signal& x, int start, int length, double sampleRate)
{
    const auto padded = static_cast<std::size_t> (length) * 4;
    auto* in = fftw_alloc_real (padded);
    auto* out = fftw_alloc_complex (padded / 2 + 1);
    std::fill (in, in + padded, 0.0);

    Spectrum s;
    for (int i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (2.0 * pi * i / length);
        // No bounds are checked: start to start + length must lie inside x.
        in[i] = w * static_cast<double> (x[static_cast<std::size_t> (start + i)]);
        // windowSum is about length / 2 for a Hann window; peakAmplitude divides by it.
        s.windowSum += w;
    }

    fftw_plan plan;
    {
        const std::lock_guard<std::mutex> lock (planLock());
        plan = fftw_plan_dft_r2c_1d (static_cast<int> (padded), in, out, FFTW_ESTIMATE);
    }
    fftw_execute (plan);

    s.magnitude.resize (padded / 2 + 1);
    for (std::size_t k = 0; k < s.magnitude.size(); ++k)
        s.magnitude[k] = std::hypot (out[k][0], out[k][1]);
    s.binHz = sampleRate / static_cast<double> (padded);

    {
        const std::lock_guard<std::mutex> lock (planLock());
        fftw_destroy_plan (plan);
    }
    fftw_free (in);
    fftw_free (out);
    return s;
}

/** Strongest bin in the range and its interpolated position (in bins). */
std::pair<std::size_t, double> strongest (const Spectrum& s, double lowHz, double highHz)
{
    // lo of at least 1 and hi of at most size - 2 keep both neighbours of best in range, and the
    // 1e-300 keeps the log of an empty bin finite.
    const auto lo = std::max<std::size_t> (1, static_cast<std::size_t> (lowHz / s.binHz));
    const auto hi = std::min (s.magnitude.size() - 2, static_cast<std::size_t> (highHz / s.binHz) + 1);
    auto best = lo;
    for (auto k = lo; k <= hi; ++k)
        if (s.magnitude[k] > s.magnitude[best])
            best = k;

    const auto a = std::log (s.magnitude[best - 1] + 1e-300);
    const auto b = std::log (s.magnitude[best] + 1e-300);
    const auto c = std::log (s.magnitude[best + 1] + 1e-300);
    const auto denominator = a - 2.0 * b + c;
    // A non-negative denominator means the three values do not bend down, so there is no vertex
    // and the bin centre stands.
    const auto offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return { best, static_cast<double> (best) + offset };
}
} // namespace

Signal harmonicTone (double f0, int harmonics, double sampleRate, int length,
                     const std::function<double (double)>& amplitudeAt)
{
    Signal x (static_cast<std::size_t> (length), 0.0f);
    for (int h = 1; h <= harmonics; ++h)
    {
        const auto f = f0 * h;
        // Harmonics only rise with h, so the first one at or above 0.45 of the rate ends the loop:
        // f0 1000 Hz at 48 kHz keeps harmonics 1 to 21.
        if (f >= sampleRate * 0.45)
            break;
        const auto a = amplitudeAt (f);
        // A fixed phase per harmonic makes the tone the same on every call.
        const auto phase = 0.7 * h * h;
        for (int i = 0; i < length; ++i)
            x[static_cast<std::size_t> (i)] += static_cast<float> (a * std::sin (2.0 * pi * f * i / sampleRate + phase));
    }
    return x;
}

Signal sine (double frequency, double amplitude, double sampleRate, int length, double phase)
{
    Signal x (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * i / sampleRate + phase));
    return x;
}

double peakFrequency (const Signal& x, int start, int length, double sampleRate, double lowHz, double highHz)
{
    const auto s = analyse (x, start, length, sampleRate);
    return strongest (s, lowHz, highHz).second * s.binHz;
}

double peakAmplitude (const Signal& x, int start, int length, double sampleRate, double lowHz, double highHz)
{
    const auto s = analyse (x, start, length, sampleRate);
    const auto [bin, exact] = strongest (s, lowHz, highHz);
    // The interpolated peak of a Hann main lobe (four times oversampled) is within 0.1 dB of
    // the true peak; a sinusoid of amplitude A peaks at A × windowSum / 2.
    (void) exact;
    // The bin's own magnitude is used: with length 4096, windowSum is about 2048, and a sine of
    // amplitude 0.5 peaks near 512, giving 2 × 512 / 2048 = 0.5.
    return 2.0 * s.magnitude[bin] / s.windowSum;
}

int envelopePeak (const Signal& x)
{
    const auto n = x.size();
    auto* buffer = fftw_alloc_complex (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        buffer[i][0] = static_cast<double> (x[i]);
        buffer[i][1] = 0.0;
    }

    fftw_plan forward, inverse;
    {
        const std::lock_guard<std::mutex> lock (planLock());
        forward = fftw_plan_dft_1d (static_cast<int> (n), buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_1d (static_cast<int> (n), buffer, buffer, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    fftw_execute (forward);
    // Analytic signal: keep DC and Nyquist, double positive frequencies, drop negative ones.
    for (std::size_t k = 1; k < n; ++k)
    {
        // For n = 8, bins 1 to 3 double, bin 4 (Nyquist) is kept and bins 5 to 7 are zeroed; for n
        // = 7, bins 1 to 3 double and 4 to 6 are zeroed.
        const auto factor = k < (n + 1) / 2 ? 2.0 : (2 * k == n ? 1.0 : 0.0);
        buffer[k][0] *= factor;
        buffer[k][1] *= factor;
    }
    // The inverse is unnormalised and scales every sample by n, which leaves the index of the
    // maximum unchanged; on ties the first index wins.
    fftw_execute (inverse);

    std::size_t best = 0;
    double bestValue = -1.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto v = std::hypot (buffer[i][0], buffer[i][1]);
        if (v > bestValue)
        {
            bestValue = v;
            best = i;
        }
    }

    {
        const std::lock_guard<std::mutex> lock (planLock());
        fftw_destroy_plan (forward);
        fftw_destroy_plan (inverse);
    }
    fftw_free (buffer);
    return static_cast<int> (best);
}

double highBandShare (const Signal& x, int start, int length, double sampleRate, double cutoffHz)
{
    const auto s = analyse (x, start, length, sampleRate);
    auto high = 0.0, total = 0.0;
    for (std::size_t k = 0; k < s.magnitude.size(); ++k)
    {
        const auto e = s.magnitude[k] * s.magnitude[k];
        total += e;
        if (static_cast<double> (k) * s.binHz >= cutoffHz)
            high += e;
    }
    // The square root turns an energy share into an amplitude ratio: a quarter of the energy gives
    // 0.5. A silent frame gives 0.
    return total > 0.0 ? std::sqrt (high / total) : 0.0;
}

double rms (const Signal& x, int start, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto v = static_cast<double> (x[static_cast<std::size_t> (start + i)]);
        sum += v * v;
    }
    // A length of 0 gives 0 rather than a division by zero.
    return std::sqrt (sum / std::max (length, 1));
}

Signal chord (const std::vector<Note>& notes, double sampleRate, int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> anyPhase (0.0, 2.0 * pi);
    std::vector<double> x (static_cast<std::size_t> (length), 0.0);
    for (const auto& note : notes)
        for (int h = 1; h <= note.harmonics && note.f0 * h < sampleRate * 0.45; ++h)
        {
            // Phases are drawn in note order, then harmonic order, and only for partials below the
            // limit, so the same notes and seed give the same chord.
            const auto w = 2.0 * pi * note.f0 * h / sampleRate;
            const auto a = note.amplitude / h;
            const auto phase = anyPhase (rng);
            for (int i = 0; i < length; ++i)
                x[static_cast<std::size_t> (i)] += a * std::sin (w * i + phase);
        }
    return Signal (x.begin(), x.end());
}

std::vector<double> chordPartials (const std::vector<Note>& notes, double sampleRate)
{
    std::vector<double> f;
    for (const auto& note : notes)
        for (int h = 1; h <= note.harmonics && note.f0 * h < sampleRate * 0.45; ++h)
            f.push_back (note.f0 * h);
    return f;
}

std::vector<double> worstDriftCents (const Signal& x, int start, int end, int window, int hop, double sampleRate,
                                     const std::vector<double>& targets, const std::vector<double>& halfWidths)
{
    const auto padded = static_cast<std::size_t> (window) * 4;
    auto* in = fftw_alloc_real (padded);
    auto* out = fftw_alloc_complex (padded / 2 + 1);
    fftw_plan plan;
    {
        const std::lock_guard<std::mutex> lock (planLock());
        plan = fftw_plan_dft_r2c_1d (static_cast<int> (padded), in, out, FFTW_ESTIMATE);
    }

    std::vector<double> shape (static_cast<std::size_t> (window));
    for (int i = 0; i < window; ++i)
    {
        const auto t = 2.0 * pi * i / window;
        // Four-term Blackman-Harris coefficients.
        shape[static_cast<std::size_t> (i)] = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
    }

    const auto binHz = sampleRate / static_cast<double> (padded);
    std::vector<double> magnitude (padded / 2 + 1), worst (targets.size(), 0.0);
    // Only windows that fit wholly before end are analysed; if none fit, every result stays 0.
    for (auto at = start; at + window <= end; at += hop)
    {
        std::fill (in, in + padded, 0.0);
        for (int i = 0; i < window; ++i)
            in[i] = shape[static_cast<std::size_t> (i)] * static_cast<double> (x[static_cast<std::size_t> (at + i)]);
        fftw_execute (plan);
        for (std::size_t k = 0; k < magnitude.size(); ++k)
            magnitude[k] = std::hypot (out[k][0], out[k][1]);

        for (std::size_t p = 0; p < targets.size(); ++p)
        {
            const auto lo = std::max<std::size_t> (1, static_cast<std::size_t> ((targets[p] - halfWidths[p]) / binHz));
            const auto hi = std::min (magnitude.size() - 2, static_cast<std::size_t> ((targets[p] + halfWidths[p]) / binHz) + 1);
            auto best = lo;
            for (auto k = lo; k <= hi; ++k)
                if (magnitude[k] > magnitude[best])
                    best = k;
            const auto a = std::log (magnitude[best - 1] + 1e-300);
            const auto b = std::log (magnitude[best] + 1e-300);
            const auto c = std::log (magnitude[best + 1] + 1e-300);
            const auto denominator = a - 2.0 * b + c;
            // A range whose strongest bin is not a peak (the partial is gone) reads as its edge.
            const auto offset = denominator < 0.0 ? std::clamp (0.5 * (a - c) / denominator, -1.0, 1.0) : 0.0;
            const auto measured = (static_cast<double> (best) + offset) * binHz;
            // Measuring 441 Hz against a 440 Hz target gives 1200 × log2(441 / 440) ≈ 3.9 cents.
            worst[p] = std::max (worst[p], std::abs (cents (measured, targets[p])));
        }
    }

    {
        const std::lock_guard<std::mutex> lock (planLock());
        fftw_destroy_plan (plan);
    }
    fftw_free (in);
    fftw_free (out);
    return worst;
}

Tracked resolvablePartials (const std::vector<double>& targets, const std::vector<double>& all, int window, double sampleRate)
{
    Tracked t;
    // Five bins of the unpadded window: 4096 samples at 48 kHz give about 58.6 Hz.
    const auto minimum = 5.0 * sampleRate / window;
    for (const auto f : targets)
    {
        // Frequencies equal to f are skipped, so f's own entry in all is not its neighbour; if
        // nothing else is in all, nearest stays 1e9, and worstDriftCents clamps the huge
        // half-width to the spectrum's edges.
        auto nearest = 1.0e9;
        for (const auto g : all)
            if (g != f)
                nearest = std::min (nearest, std::abs (g - f));
        if (nearest >= minimum && f < sampleRate * 0.45)
        {
            t.targets.push_back (f);
            t.halfWidths.push_back (0.45 * nearest);
        }
    }
    return t;
}
} // namespace vorlan::measure
