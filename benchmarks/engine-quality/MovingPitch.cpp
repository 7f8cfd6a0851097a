// engine-quality --only moving: notes whose pitch moves, every partial tracked in time.

#include "EngineQuality.h"
#include "measure/MovingPitch.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vorlan::bench
{
namespace
{
struct MovingCase
{
    std::string name;
    int group; // index into movingGroups
    vorlan::measure::MovingMaterial material;
    bool formant;
    float semitones;
};

const char* const movingGroups[] = { "vibrato notes", "vibrato triads", "ensemble", "gliding triads", "voices, formant on" };

/** A vowel moving between /i/ (F1 300, F2 2300 Hz) and /a/ (700, 1200 Hz) once a second, with a
    third formant at 2.7 kHz: a voice's spectral envelope. */
double movingVowel (double hz, double t)
{
    const auto peak = [] (double f, double centre, double width) { return 1.0 / (1.0 + std::pow ((f - centre) / width, 2.0)); };
    const auto u = std::fmod (t, 1.0);
    const auto open = u < 0.35 ? 0.0 : u < 0.5 ? (u - 0.35) / 0.15 : u < 0.85 ? 1.0 : 1.0 - (u - 0.85) / 0.15;
    const auto f1 = 300.0 + 400.0 * open, f2 = 2300.0 - 1100.0 * open;
    return 0.05 + peak (hz, f1, 90.0) + 0.5 * peak (hz, f2, 120.0) + 0.25 * peak (hz, 2700.0, 150.0);
}

/** Single notes with vibrato (10-50 c, 4-7 Hz, 98 to 784 Hz), triads whose notes each have
    their own vibrato, an ensemble (three voices a note, detuned +-8 c, each with its own
    vibrato), triads gliding 2 semitones in a second and back, and voices with vibrato under
    moving formants (FORMANT on), each at -7, -3, +4 and +7. Six harmonics at 1/h (voices: to
    4 kHz), random phases. */
std::vector<MovingCase> movingCases()
{
    using vorlan::measure::MovingNote;
    const auto semitone = [] (double f, double st) { return f * std::pow (2.0, st / 12.0); };
    std::vector<std::pair<std::string, MovingCase>> materials;
    const auto note = [] (double f0, double depth, double rate, double phase) { MovingNote n; n.f0 = f0; n.depthCents = depth; n.vibratoHz = rate; n.vibratoPhase = phase; return n; };

    struct Vibrato { double f0, depth, rate; };
    for (const auto& v : { Vibrato { 98.0, 30.0, 5.0 }, Vibrato { 196.0, 25.0, 5.5 }, Vibrato { 262.0, 25.0, 5.5 }, Vibrato { 330.0, 10.0, 4.0 },
                           Vibrato { 392.0, 25.0, 5.5 }, Vibrato { 523.0, 40.0, 6.5 }, Vibrato { 784.0, 50.0, 7.0 } })
    {
        char name[64];
        std::snprintf (name, sizeof name, "note %g Hz, %g c at %g Hz", v.f0, v.depth, v.rate);
        materials.push_back ({ name, { "", 0, { { note (v.f0, v.depth, v.rate, 0.0) }, {} }, false, 0.0f } });
    }
    for (const auto base : { 130.81, 261.63 })
    {
        char name[64];
        std::snprintf (name, sizeof name, "major triad %g Hz, vibrato each", base);
        materials.push_back ({ name, { "", 1, { { note (base, 25.0, 4.7, 0.0), note (semitone (base, 4), 20.0, 5.6, 2.1), note (semitone (base, 7), 30.0, 6.3, 4.2) }, {} }, false, 0.0f } });
    }
    {
        vorlan::measure::MovingMaterial ensemble;
        int group = 0;
        for (const auto f0 : { 196.0, 246.94, 293.66 })
        {
            for (const auto detune : { 0.0, -8.0, 8.0 })
            {
                auto n = note (semitone (f0, detune / 100.0), 15.0 + 2.0 * group + detune * 0.5, 5.0 + 0.4 * group + detune * 0.05, 1.3 * group + detune);
                n.group = group;
                n.amplitude = 0.12;
                ensemble.notes.push_back (n);
            }
            ++group;
        }
        materials.push_back ({ "ensemble G major 196 Hz, 3 voices a note", { "", 2, ensemble, false, 0.0f } });
    }
    for (const auto& [base, third] : { std::pair { 130.81, 3 }, std::pair { 261.63, 4 } })
    {
        vorlan::measure::MovingMaterial glide;
        for (const auto step : { 0, third, 7 })
        {
            auto n = note (semitone (base, step), 0.0, 5.0, 0.0);
            n.glideCents = 200.0;
            n.glideSeconds = 1.0;
            glide.notes.push_back (n);
        }
        char name[64];
        std::snprintf (name, sizeof name, "%s triad %g Hz gliding 2 st in 1 s", third == 3 ? "minor" : "major", base);
        materials.push_back ({ name, { "", 3, glide, false, 0.0f } });
    }
    for (const auto& [f0, label] : { std::pair { 100.0, "low voice" }, std::pair { 220.0, "high voice" } })
    {
        auto n = note (f0, 30.0, 5.2, 0.0);
        n.harmonics = static_cast<int> (4000.0 / f0);
        n.amplitude = 0.1;
        char name[64];
        std::snprintf (name, sizeof name, "%s %g Hz, vibrato, moving vowel", label, f0);
        materials.push_back ({ name, { "", 4, { { n }, movingVowel }, true, 0.0f } });
    }

    std::vector<MovingCase> cases;
    for (const auto& [name, m] : materials)
        for (const auto st : { -7.0f, -3.0f, 4.0f, 7.0f })
        {
            auto c = m;
            char label[96];
            std::snprintf (label, sizeof label, "%s, %+g", name.c_str(), static_cast<double> (st));
            c.name = label;
            c.semitones = st;
            cases.push_back (c);
        }
    return cases;
}
} // namespace

// Moving pitch: per case the 90th percentile of every partial's deviation from its exact
// target (the same tracker on the input, times the ratio), 4096-sample Hann windows every
// 5 ms from 0.4 s on, the output aligned by where a click comes out (for ours the reported
// latency); and how late the output's pitch curves come after that (the lag, ms).
void movingPitchSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    const auto rate = 48000.0;
    const auto length = static_cast<int> (rate * 3.0);
    const auto cases = movingCases();
    constexpr auto groups = std::size (movingGroups);
    std::vector<double> p90[maxEngines][groups + 1], lag[maxEngines][groups + 1];
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto x = vorlan::measure::render (c.material, rate, length, static_cast<unsigned> (i + 1));
        const auto ratio = std::pow (2.0, static_cast<double> (c.semitones) / 12.0);
        double d[maxEngines] {}, l[maxEngines] {};
        for (int e = 0; e < engineCount; ++e)
        {
            const auto [y, delay] = runAligned (bench.engine (e), x, rate, c.semitones, c.formant);
            const auto r = vorlan::measure::compareMovingPitch (c.material, x, y, delay, ratio, rate, static_cast<int> (0.4 * rate),
                                                             length - delay - 2048);
            d[e] = quantile (r.deviations, 0.9);
            l[e] = r.lagMs;
            for (const auto g : { static_cast<std::size_t> (c.group), groups })
            {
                p90[e][g].push_back (d[e]);
                if (! std::isnan (l[e]))
                    lag[e][g].push_back (std::abs (l[e]));
            }
        }
        if (bench.everyCase)
        {
            std::printf ("  case %-44s", c.name.c_str());
            for (int e = 0; e < engineCount; ++e)
                std::printf (" %6.2f c %5.1f ms", d[e], l[e]);
            std::printf ("\n");
        }
    }
    char name[96];
    for (std::size_t g = 0; g <= groups; ++g)
    {
        const std::string group = g < groups ? movingGroups[g] : "all";
        std::snprintf (name, sizeof name, "moving pitch (c) %s, n=%zu: median p90", group.c_str(), p90[0][g].size());
        bench.row (name, bench.byEngine ([&] (int e) { return quantile (p90[e][g], 0.5); }), 2, false);
        bench.row (g < groups ? "    worst p90" : "    90th percentile of p90",
                   bench.byEngine ([&] (int e) { return g < groups ? quantile (p90[e][g], 1.0) : quantile (p90[e][g], 0.9); }), 2, false);
        bench.row ("    lag (ms): median |lag|", bench.byEngine ([&] (int e) { return quantile (lag[e][g], 0.5); }), 1, false);
        bench.row ("    lag (ms): worst |lag|", bench.byEngine ([&] (int e) { return quantile (lag[e][g], 1.0); }), 1, false);
    }
}
} // namespace vorlan::bench
