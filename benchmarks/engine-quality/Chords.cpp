// engine-quality --only chords: every output partial of 236 chords tracked in time.

#include "EngineQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace vorlan::bench
{
namespace
{
struct ChordCase
{
    std::string name;
    int group;  // index into chordGroups
    std::vector<vorlan::measure::Note> notes;
    float semitones;
    unsigned seed;
};

const char* const chordGroups[] = { "pure pairs", "harmonic pairs", "triads, sevenths" };

/** Pairs of pure and of harmonic tones (a minor second to an octave above four base notes from
    55 Hz), triads and seventh chords of harmonic tones, each at a few shifts taken in turn from
    the whole range, with random starting phases (one seed per case). */
std::vector<ChordCase> chordCases()
{
    const double bases[] = { 55.0, 110.0, 233.08, 440.0 };
    const int intervals[] = { 1, 2, 3, 4, 5, 7, 9, 12 };
    const float shifts[] = { -12.0f, 7.0f, -5.0f, 3.0f, -1.0f, 0.05f, 12.0f, -7.0f, 5.0f, -3.0f, 1.0f, -0.05f, -4.3f, 2.7f, 9.6f, -10.2f };
    constexpr auto numShifts = sizeof shifts / sizeof shifts[0];
    const auto semitone = [] (double f, double st) { return f * std::pow (2.0, st / 12.0); };

    std::vector<ChordCase> cases;
    unsigned seed = 1;
    std::size_t turn = 0;
    char name[96];
    for (const auto harmonics : { 1, 8 })
        for (const auto base : bases)
            for (const auto interval : intervals)
                for (int k = 0; k < 3; ++k)
                {
                    const auto st = shifts[turn++ % numShifts];
                    std::snprintf (name, sizeof name, "%s %.2f + %d st, %+.2f", harmonics == 1 ? "pure" : "harmonic", base, interval, static_cast<double> (st));
                    cases.push_back ({ name, harmonics == 1 ? 0 : 1, { { base, harmonics, 0.25 }, { semitone (base, interval), harmonics, 0.25 } }, st, seed++ });
                }

    struct Shape { const char* name; std::vector<int> steps; };
    const Shape shapes[] = { { "major", { 0, 4, 7 } }, { "minor", { 0, 3, 7 } }, { "diminished", { 0, 3, 6 } }, { "sus4", { 0, 5, 7 } },
                             { "dominant 7", { 0, 4, 7, 10 } }, { "major 7", { 0, 4, 7, 11 } }, { "minor 7", { 0, 3, 7, 10 } } };
    for (const auto base : { 65.41, 130.81, 261.63, 392.0 })
        for (const auto& shape : shapes)
            for (int k = 0; k < 2; ++k)
            {
                const auto st = shifts[turn++ % numShifts];
                std::vector<vorlan::measure::Note> notes;
                for (const auto step : shape.steps)
                    notes.push_back ({ semitone (base, step), 6, 0.15 });
                std::snprintf (name, sizeof name, "%s %.2f, %+.2f", shape.name, base, static_cast<double> (st));
                cases.push_back ({ name, 2, notes, st, seed++ });
            }

    // The pairs first heard to wander.
    cases.push_back ({ "pure 233.08 + 5 st, -5.00", 0, { { 233.08, 1, 0.25 }, { 311.13, 1, 0.25 } }, -5.0f, seed++ });
    cases.push_back ({ "pure 233.08 + 5 st, +3.00", 0, { { 233.08, 1, 0.25 }, { 311.13, 1, 0.25 } }, 3.0f, seed++ });
    cases.push_back ({ "pure 233.08 + 3 st, -12.00", 0, { { 233.08, 1, 0.25 }, { 277.18, 1, 0.25 } }, -12.0f, seed++ });
    return cases;
}

/** Tracking window for a chord: 16384 samples (0.34 s at 48 kHz), 32768 for bass notes. */
int trackingWindow (const std::vector<vorlan::measure::Note>& notes)
{
    auto lowest = 1.0e9;
    for (const auto& n : notes)
        lowest = std::min (lowest, n.f0);
    return lowest < 100.0 ? 32768 : 16384;
}

/** The worst deviation in cents of any resolvable output partial from its exact target, in
    windows every 0.1 s once 0.4 s of output has passed; NaN when no partial is resolvable. */
double chordDrift (const Factory& make, const ChordCase& c, double rate, int& tracked)
{
    const auto length = static_cast<int> (rate * 3.0);
    const auto x = vorlan::measure::chord (c.notes, rate, length, c.seed);
    auto s = make ({ x }, rate, c.semitones, false);
    const auto y = run (*s, { x })[0];

    const auto ratio = std::pow (2.0, static_cast<double> (c.semitones) / 12.0);
    auto targets = vorlan::measure::chordPartials (c.notes, rate);
    for (auto& f : targets)
        f *= ratio;
    const auto window = trackingWindow (c.notes);
    const auto t = vorlan::measure::resolvablePartials (targets, targets, window, rate);
    tracked = static_cast<int> (t.targets.size());
    if (t.targets.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const auto start = s->reportedLatency() + static_cast<int> (rate * 0.4);
    const auto drift = vorlan::measure::worstDriftCents (y, start, length, window, static_cast<int> (rate * 0.1), rate, t.targets, t.halfWidths);
    return *std::max_element (drift.begin(), drift.end());
}

/** The same tracking on the input itself: what the measure reads on a perfect shifter. */
double chordFloor (const ChordCase& c, double rate)
{
    const auto length = static_cast<int> (rate * 3.0);
    const auto x = vorlan::measure::chord (c.notes, rate, length, c.seed);
    const auto targets = vorlan::measure::chordPartials (c.notes, rate);
    const auto window = trackingWindow (c.notes);
    const auto t = vorlan::measure::resolvablePartials (targets, targets, window, rate);
    if (t.targets.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const auto drift = vorlan::measure::worstDriftCents (x, static_cast<int> (rate * 0.4), length, window, static_cast<int> (rate * 0.1), rate, t.targets, t.halfWidths);
    return *std::max_element (drift.begin(), drift.end());
}

double shareOver (const std::vector<double>& v, double limit)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * static_cast<double> (std::count_if (v.begin(), v.end(), [limit] (double d) { return d > limit; })) / static_cast<double> (v.size());
}
/** A case's drift for one engine, beside the other's (R3's for ours, the plug-in's for R3). */
struct Worst { double cents; double other; std::string name; };

/** Per engine, the drift of every case with resolvable partials by group (the three groups,
    all, bass), and each case beside the other engine's drift; with the tracker's own floor. */
struct ChordDrifts
{
    std::vector<double> drift[maxEngines][5], floor;
    std::vector<Worst> worst[maxEngines];
    int resolved = 0;
};

ChordDrifts trackChords (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    ChordDrifts r;
    auto& [drift, floor, worst, resolved] = r;
    int tracked = 0;
    for (const auto& c : chordCases())
    {
        double d[maxEngines] {};
        for (int e = 0; e < engineCount; ++e)
            d[e] = chordDrift (bench.engine (e), c, 48000.0, tracked);
        if (std::any_of (d, d + engineCount, [] (double v) { return std::isnan (v); }))
            continue;
        if (bench.everyCase)
        {
            std::printf ("  case %-44s", c.name.c_str());
            for (int e = 0; e < engineCount; ++e)
                std::printf (" %8.2f c", d[e]);
            std::printf ("\n");
        }
        ++resolved;
        if (const auto f = chordFloor (c, 48000.0); ! std::isnan (f))
            floor.push_back (f);
        const auto bass = c.notes.front().f0 < 100.0;
        const auto close = c.group < 2 && c.notes[1].f0 / c.notes[0].f0 < 1.13 && c.notes[0].f0 >= 110.0;
        for (int e = 0; e < engineCount; ++e)
        {
            drift[e][c.group].push_back (d[e]);
            drift[e][3].push_back (d[e]);
            if (bass)
                drift[e][4].push_back (d[e]);
            worst[e].push_back ({ d[e], d[e == engineCount - 1 ? 0 : engineCount - 1], c.name });
        }
        if (close)
            for (int e = 0; e < engineCount; ++e)
                worst[e].back().name += " (close)";
    }
    return r;
}

/** Per group the median, 90th percentile and share over 5 cents. */
void printSpread (const Bench& bench, const ChordDrifts& r)
{
    // Close pairs: a semitone or a tone apart, from 110 Hz up.
    std::vector<double> closePairs[maxEngines];
    for (int e = 0; e < bench.engineCount(); ++e)
        for (const auto& w : r.worst[e])
            if (w.name.find ("(close)") != std::string::npos)
                closePairs[e].push_back (w.cents);

    char name[96];
    std::snprintf (name, sizeof name, "chords: cases with resolvable partials");
    bench.row (name, bench.same (r.resolved), 0, false);
    bench.row ("chords: the tracker on the input, worst (c)", bench.same (*std::max_element (r.floor.begin(), r.floor.end())), 3, false);
    const char* groupNames[] = { chordGroups[0], chordGroups[1], chordGroups[2], "all", "bass (55-65 Hz)" };
    for (std::size_t g = 0; g < 6; ++g)
    {
        const auto of = [&] (int e) -> const std::vector<double>& { return g < 5 ? r.drift[e][g] : closePairs[e]; };
        const std::string group = g < 5 ? groupNames[g] : "close pairs (1-2 st, >= 110 Hz)";
        std::snprintf (name, sizeof name, "drift (c) %s, n=%zu: median", group.c_str(), of (0).size());
        bench.row (name, bench.byEngine ([&] (int e) { return quantile (of (e), 0.5); }), 2, false);
        bench.row ("    90th percentile", bench.byEngine ([&] (int e) { return quantile (of (e), 0.9); }), 2, false);
        bench.row ("    % of cases over 5 c", bench.byEngine ([&] (int e) { return shareOver (of (e), 5.0); }), 0, false);
    }
}

/** Each engine's five worst cases, beside the other engine's drift on them. */
void printWorstCases (const Bench& bench, ChordDrifts& r)
{
    const auto engineCount = bench.engineCount();
    for (int e = 0; e < engineCount; ++e)
    {
        auto& w = r.worst[e];
        std::sort (w.begin(), w.end(), [] (const Worst& p, const Worst& q) { return p.cents > q.cents; });
        const auto& name = bench.engines[static_cast<std::size_t> (e)].first;
        const auto& other = bench.engines[static_cast<std::size_t> (e == engineCount - 1 ? 0 : engineCount - 1)].first;
        std::printf ("  worst cases for %s (%s, then %s):\n", name.c_str(), name.c_str(), other.c_str());
        for (std::size_t i = 0; i < std::min<std::size_t> (5, w.size()); ++i)
            std::printf ("    %-44s %8.2f c %8.2f c\n", w[i].name.c_str(), w[i].cents, w[i].other);
    }
}
} // namespace

// Chords in time: per case the worst drift of any output partial from its exact target,
// tracked every 0.1 s; the spread of that over the cases of each group.
void chordsSection (const Bench& bench)
{
    auto drifts = trackChords (bench);
    printSpread (bench, drifts);
    printWorstCases (bench, drifts);
    std::fflush (stdout);
}
} // namespace vorlan::bench
