// engine-quality --only attack: a pluck over held notes.

#include "EngineQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace vorlan::bench
{
namespace
{
/** A plucked note: a decaying sawtooth (all partials to 12 kHz) with a 4 ms noise burst on top. */
Signal pluck (double f0, double rate, int length, unsigned seed)
{
    Signal x (static_cast<std::size_t> (length), 0.0f);
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    const auto burst = static_cast<int> (0.004 * rate);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (int h = 1; f0 * h < 12000.0; ++h)
            v += 0.3 / h * std::sin (2.0 * M_PI * f0 * h * i / rate);
        const auto decay = std::exp (-static_cast<double> (i) / (0.25 * rate));
        x[static_cast<std::size_t> (i)] = static_cast<float> (v * decay) + (i < burst ? noise (rng) : 0.0f);
    }
    return x;
}

/** What lies above cutoffHz, where only the pluck lives: an 8th-order Butterworth high-pass run
    forwards and then backwards (zero phase, 16th-order slopes). A brick wall in frequency would
    ring ahead of every attack for tens of milliseconds and read as pre-echo that no engine made;
    this filter's ringing dies out within a few milliseconds. */
Signal highPassed (const Signal& x, double rate, double cutoffHz)
{
    constexpr int order = 8;
    const auto w0 = 2.0 * M_PI * cutoffHz / rate;
    const auto cosW = std::cos (w0);
    std::vector<double> y (x.begin(), x.end());
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int k = 1; k <= order / 2; ++k)
        {
            // One section of the cascade: the Butterworth Q of pole pair k.
            const auto q = 1.0 / (2.0 * std::cos (M_PI * (2.0 * k - 1.0) / (2.0 * order)));
            const auto alpha = std::sin (w0) / (2.0 * q);
            const auto a0 = 1.0 + alpha;
            const auto b0 = (1.0 + cosW) / 2.0 / a0, b1 = -(1.0 + cosW) / a0, b2 = b0;
            const auto a1 = -2.0 * cosW / a0, a2 = (1.0 - alpha) / a0;
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
            for (auto& v : y)
            {
                const auto out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = v;
                y2 = y1;
                y1 = out;
                v = out;
            }
        }
        std::reverse (y.begin(), y.end());
    }
    return Signal (y.begin(), y.end());
}
} // namespace

// An attack over held notes: a pluck at 2 s over a sustained triad (harmonic tones, random
// phases). The held partials are tracked every 50 ms from 0.6 s before the pluck to 0.8 s
// after it; the pluck's pre-echo is read above the held partials, where only the pluck lives
// (beside it what the triad alone leaves there: the floor of that reading), and the same
// pluck from silence.
void attackSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    for (const auto semitones : { -12.0f, -7.0f, 5.0f, 12.0f })
    {
        const auto rate = 48000.0;
        const auto length = static_cast<int> (rate * 3.5), attack = static_cast<int> (rate * 2.0);
        const std::vector<vorlan::measure::Note> held { { 130.81, 6, 0.15 }, { 164.81, 6, 0.15 }, { 196.0, 6, 0.15 } };
        const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
        double drift[maxEngines] {}, echoOver[maxEngines] {}, echoFloor[maxEngines] {}, echoAlone[maxEngines] {}, echoAloneBand[maxEngines] {};
        for (unsigned seed = 1; seed <= 2; ++seed)
        {
            auto x = vorlan::measure::chord (held, rate, length, seed);
            const auto p = pluck (415.3, rate, length - attack, seed);
            Signal alone (static_cast<std::size_t> (length), 0.0f);
            for (std::size_t i = 0; i < p.size(); ++i)
            {
                x[static_cast<std::size_t> (attack) + i] += p[i];
                alone[static_cast<std::size_t> (attack) + i] = p[i];
            }

            auto heldTargets = vorlan::measure::chordPartials (held, rate);
            auto all = heldTargets;
            for (int h = 1; 415.3 * h < 12000.0; ++h)
                all.push_back (415.3 * h);
            auto top = 0.0;
            for (auto& f : heldTargets)
            {
                f *= ratio;
                top = std::max (top, f);
            }
            for (auto& f : all)
                f *= ratio;
            const auto t = vorlan::measure::resolvablePartials (heldTargets, all, 16384, rate);
            const auto cutoff = 1.3 * top;

            for (int e = 0; e < engineCount; ++e)
            {
                const auto [y, delay] = runAligned (bench.engine (e), x, rate, semitones, false);
                const auto from = attack + delay - static_cast<int> (0.6 * rate);
                const auto d = vorlan::measure::worstDriftCents (y, from, from + static_cast<int> (1.4 * rate) + 16384, 16384, static_cast<int> (0.05 * rate), rate, t.targets, t.halfWidths);
                drift[e] = std::max (drift[e], *std::max_element (d.begin(), d.end()));
                const auto band = highPassed (y, rate, cutoff);
                echoOver[e] += 0.5 * preEcho (band, { attack }, delay, rate);

                // What the triad alone leaves in that band and time, against the same pluck.
                const Channels triad { vorlan::measure::chord (held, rate, length, seed) };
                auto u = bench.engine (e) (triad, rate, semitones, false);
                const auto triadBand = highPassed (run (*u, triad)[0], rate, cutoff);
                Signal spliced (triadBand.begin(), triadBand.begin() + attack + delay);
                spliced.insert (spliced.end(), band.begin() + attack + delay, band.end());
                echoFloor[e] += 0.5 * preEcho (spliced, { attack }, delay, rate);

                const Channels silence { alone };
                auto q = bench.engine (e) (silence, rate, semitones, false);
                const auto fromSilence = run (*q, silence)[0];
                echoAlone[e] += 0.5 * preEcho (fromSilence, { attack }, delay, rate);
                echoAloneBand[e] += 0.5 * preEcho (highPassed (fromSilence, rate, cutoff), { attack }, delay, rate);
            }
        }
        char name[96];
        std::snprintf (name, sizeof name, "pluck over a triad, %+.0f: held drift (c)", static_cast<double> (semitones));
        bench.row (name, bench.each (drift), 2, false);
        std::snprintf (name, sizeof name, "    pluck pre-echo over the triad (dB)");
        bench.row (name, bench.each (echoOver), 1, false);
        bench.row ("    the same, the triad alone before it (dB)", bench.each (echoFloor), 1, false);
        bench.row ("    the same band, the pluck from silence (dB)", bench.each (echoAloneBand), 1, false);
        std::snprintf (name, sizeof name, "    pluck pre-echo from silence (dB)");
        bench.row (name, bench.each (echoAlone), 1, false);
    }
}
} // namespace vorlan::bench
