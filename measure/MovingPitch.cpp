/*
 * Synthesises notes whose pitch moves by a known law, then measures how closely a processed output
 * follows that motion. MovingMaterial::frequency and amplitude are the one definition of each
 * partial's pitch and level: render sums the partials from them, and compareMovingPitch asks them
 * again where each partial should lie in every analysis window. compareMovingPitch runs one
 * windowed FFT tracker over both signals and keeps, per window, only the partials that are far
 * enough apart and loud enough. It then turns the paired tracks into cent deviations and a
 * least-squares lag.
 */
#include "measure/MovingPitch.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace vorlan::measure
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Folds time into a ramp that goes 0 to 1 and back to 0 over 2 × period: t / period of 0.25 gives
// 0.25, and 1.5 gives 0.5.
double triangle (double t, double period)
{
    const auto u = std::fmod (t / period, 2.0);
    return u < 1.0 ? u : 2.0 - u;
}

/** The partials tracked: a note standing for its group, and a harmonic number. */
struct Partial
{
    std::size_t note;
    int harmonic;
};
} // namespace

// Vibrato and glide add in cents before the conversion to Hz, so with depthCents 0, glideCents
// 1200, glideSeconds 1 and t = 0.5, c is 600 and 220 Hz becomes about 311 Hz.
double MovingMaterial::frequency (std::size_t n, double t) const
{
    const auto& note = notes[n];
    const auto c = note.depthCents * std::sin (2.0 * pi * note.vibratoHz * t + note.vibratoPhase)
                   + note.glideCents * triangle (t, note.glideSeconds);
    return note.f0 * std::pow (2.0, c / 1200.0);
}

// The shape is evaluated at the partial's current frequency, so a fixed formant weights a partial
// differently as its pitch moves.
double MovingMaterial::amplitude (std::size_t n, int h, double t) const
{
    const auto a = notes[n].amplitude / h;
    return shape ? a * shape (h * frequency (n, t), t) : a;
}

Signal render (const MovingMaterial& material, double sampleRate, int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> anyPhase (0.0, 2.0 * pi);
    std::vector<double> x (static_cast<std::size_t> (length), 0.0);
    for (std::size_t n = 0; n < material.notes.size(); ++n)
    {
        // Index 0 is unused so harmonic h reads phase[h]; a phase is drawn even for harmonics that
        // never sound, so the draws depend only on the harmonic counts.
        std::vector<double> phase (static_cast<std::size_t> (material.notes[n].harmonics) + 1);
        for (auto& p : phase)
            p = anyPhase (rng);
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / sampleRate;
            const auto f = material.frequency (n, t);
            for (int h = 1; h <= material.notes[n].harmonics && f * h < sampleRate * 0.45; ++h)
            {
                auto& p = phase[static_cast<std::size_t> (h)];
                x[static_cast<std::size_t> (i)] += material.amplitude (n, h, t) * std::sin (p);
                // Advancing the phase by the current frequency makes it the running integral of
                // frequency, so the wave stays continuous while the pitch moves; sin(2 pi f(t) t)
                // would not have f(t) as its instantaneous frequency.
                p += 2.0 * pi * f * h / sampleRate;
            }
        }
    }
    return Signal (x.begin(), x.end());
}

MovingPitchResult compareMovingPitch (const MovingMaterial& material, const Signal& input, const Signal& output, int delay,
                                      double ratio, double sampleRate, int from, int to, int window, int hop)
{
    // With window 4096 at 48 kHz, a padded bin is about 2.93 Hz, while windowBin, the unpadded
    // resolution of about 11.7 Hz, sets the spacing rule and the search widths.
    const auto padded = static_cast<std::size_t> (window) * 4;
    auto* in = fftw_alloc_real (padded);
    auto* out = fftw_alloc_complex (padded / 2 + 1);
    const auto plan = fftw_plan_dft_r2c_1d (static_cast<int> (padded), in, out, FFTW_ESTIMATE);
    std::vector<double> magnitude (padded / 2 + 1);
    const auto binHz = sampleRate / static_cast<double> (padded);
    const auto windowBin = sampleRate / window;

    // Samples outside x count as zero, so frames past either end, or moved by the delay, need no
    // bounds. peak reads the magnitudes this last wrote, so each signal's peaks must be taken
    // straight after its spectrum.
    const auto spectrum = [&] (const Signal& x, int start)
    {
        std::fill (in, in + padded, 0.0);
        for (int i = 0; i < window; ++i)
        {
            const auto at = start + i;
            const auto v = at >= 0 && at < static_cast<int> (x.size()) ? static_cast<double> (x[static_cast<std::size_t> (at)]) : 0.0;
            in[i] = (0.5 - 0.5 * std::cos (2.0 * pi * i / window)) * v;
        }
        fftw_execute (plan);
        for (std::size_t k = 0; k < magnitude.size(); ++k)
            magnitude[k] = std::hypot (out[k][0], out[k][1]);
    };
    const auto peak = [&] (double centre, double halfWidth)
    {
        // Keeping lo at least 1 and hi at most size - 2 keeps best - 1 and best + 1 inside the
        // array.
        const auto lo = std::max<std::size_t> (1, static_cast<std::size_t> ((centre - halfWidth) / binHz));
        const auto hi = std::min (magnitude.size() - 2, static_cast<std::size_t> ((centre + halfWidth) / binHz) + 1);
        auto best = lo;
        for (auto k = lo; k <= hi; ++k)
            if (magnitude[k] > magnitude[best])
                best = k;
        const auto a = std::log (magnitude[best - 1] + 1e-300), b = std::log (magnitude[best] + 1e-300), c = std::log (magnitude[best + 1] + 1e-300);
        const auto d = a - 2.0 * b + c;
        // Within half a bin of the strongest bin: at the edge of the range that bin need not be a
        // maximum, and the parabola through it may put the peak anywhere.
        return (static_cast<double> (best) + (d < 0.0 ? std::clamp (0.5 * (a - c) / d, -0.5, 0.5) : 0.0)) * binHz;
    };

    std::vector<Partial> partials;
    for (std::size_t n = 0; n < material.notes.size(); ++n)
    {
        // A note with group -1 always stands; a grouped note stands only if no earlier note shares
        // its group.
        const auto group = material.notes[n].group;
        auto stands = true;
        for (std::size_t m = 0; m < n; ++m)
            stands = stands && (group < 0 || material.notes[m].group != group);
        if (stands)
            for (int h = 1; h <= material.notes[n].harmonics; ++h)
                partials.push_back ({ n, h });
    }

    const auto frames = std::max (0, (to - from) / hop);
    // Per partial and frame: the tracked input and output frequencies (NaN where not tracked).
    const auto none = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<double>> inCurve (partials.size(), std::vector<double> (static_cast<std::size_t> (frames), none));
    auto outCurve = inCurve;
    std::vector<double> expected (partials.size()), level (partials.size());
    std::vector<unsigned char> tracked (partials.size());

    for (int f = 0; f < frames; ++f)
    {
        const auto centre = from + f * hop;
        const auto t = centre / sampleRate;
        auto loudest = 0.0;
        for (std::size_t p = 0; p < partials.size(); ++p)
        {
            expected[p] = partials[p].harmonic * material.frequency (partials[p].note, t);
            level[p] = material.amplitude (partials[p].note, partials[p].harmonic, t);
            loudest = std::max (loudest, level[p]);
        }
        std::vector<double> halfWidth (partials.size());
        for (std::size_t p = 0; p < partials.size(); ++p)
        {
            // Starting from the partial's own frequency counts its distance to 0 Hz as a
            // neighbour, so a fundamental too close to DC is not tracked.
            auto nearest = expected[p];
            for (std::size_t q = 0; q < partials.size(); ++q)
                if (q != p)
                    nearest = std::min (nearest, std::abs (expected[q] - expected[p]));
            const auto top = std::max (expected[p], expected[p] * ratio);
            // The spacing shrinks by the ratio when transposing down, since the output partials
            // lie closer; 0.0316 of the loudest level is -30 dB.
            tracked[p] = nearest * std::min (1.0, ratio) >= 4.0 * windowBin && top < 0.45 * sampleRate && level[p] >= 0.0316 * loudest;
            // With windowBin 11.7 Hz, a 220 Hz partial whose nearest neighbour is 220 Hz away gets
            // min(99, 35.2 + 8.8) = 44 Hz.
            halfWidth[p] = std::min (0.45 * nearest, 3.0 * windowBin + 0.04 * expected[p]);
        }

        spectrum (input, centre - window / 2);
        for (std::size_t p = 0; p < partials.size(); ++p)
            if (tracked[p] != 0)
                inCurve[p][static_cast<std::size_t> (f)] = peak (expected[p], halfWidth[p]);
        spectrum (output, centre + delay - window / 2);
        for (std::size_t p = 0; p < partials.size(); ++p)
            if (tracked[p] != 0)
                outCurve[p][static_cast<std::size_t> (f)] = peak (expected[p] * ratio, halfWidth[p] * ratio);
    }
    fftw_destroy_plan (plan);
    fftw_free (in);
    fftw_free (out);

    // The lag: an output that follows the input's pitch curves tau late deviates from them by
    // -tau times their slope, so tau is the least-squares fit of the deviations to the input's
    // slopes (cents per ms, central differences), over every partial and window.
    MovingPitchResult result;
    const auto hopMs = 1000.0 * hop / sampleRate;
    double fit = 0.0, slopes = 0.0;
    for (std::size_t p = 0; p < partials.size(); ++p)
    {
        const auto& a = inCurve[p];
        const auto& b = outCurve[p];
        auto count = 0;
        for (std::size_t f = 0; f < a.size(); ++f)
        {
            if (std::isnan (a[f]) || std::isnan (b[f]))
                continue;
            const auto deviation = 1200.0 * std::log2 (b[f] / (ratio * a[f]));
            result.deviations.push_back (std::abs (deviation));
            ++count;
            if (f == 0 || f + 1 == a.size() || std::isnan (a[f - 1]) || std::isnan (a[f + 1]))
                continue;
            // With hop 240 at 48 kHz hopMs is 5, so a rise of 2 cents from the frame before to the
            // frame after gives 2 / 10 = 0.2 cents per ms.
            const auto slope = 1200.0 * std::log2 (a[f + 1] / a[f - 1]) / (2.0 * hopMs);
            fit += deviation * slope;
            slopes += slope * slope;
        }
        if (count > 0)
            ++result.partials;
    }
    // Pitch that moves by less than 0.02 cents per ms on average (a 2 c vibrato) says nothing.
    result.lagMs = slopes > 4.0e-4 * static_cast<double> (result.deviations.size()) ? -fit / slopes : none;
    return result;
}
} // namespace vorlan::measure
