// engine-quality: our pitch engine and Rubber Band's R3 engine (real-time) on the same material in
// the same run, as one table: CPU, latency, partial accuracy, formant hold, pre-echo, allocations.
//
//   engine-quality [--quick] [--cases] [--ours] [--ms T[,T...]] [--only SECTION]
//
// Material: pure and harmonic tones made here, speech clips from alsa-utils, voices spoken by
// espeak-ng and drum hits from hydrogen-data (Debian packages, installed by scripts/setup.sh).
//
// This file is the command line; each section is in a file of its own, and what they share is
// in EngineQuality.h.

#include "EngineQuality.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace vorlan;
using namespace vorlan::bench;

namespace
{
// Our engine's configurations, one column each: the framing at any rate, and its label.
using Sizes = std::function<FrameSizes (double)>;
using Configuration = std::pair<std::string, Sizes>;

const Sizes plugIn = [] (double r) { return FrameSizes::plugIn (r); };
const Sizes lowLatency = [] (double r) { return FrameSizes::lowLatency (r); };

// A configuration named by its lengths: a preset's own (with whatever else the preset has, such
// as a moving frame) where its block and interval are the preset's.
Configuration byLength (double ms, double synthesis)
{
    const auto sameLengths = [] (const FrameSizes& a, const FrameSizes& b) { return a.block == b.block && a.interval == b.interval; };
    char label[48];
    if (synthesis > 0.0)
    {
        std::snprintf (label, sizeof label, "VORLAN %g/%g ms", ms, synthesis);
        return { label, [ms, synthesis] (double r) { return FrameSizes::lowDelayPair (r, ms / 1000.0, synthesis / 1000.0); } };
    }
    const auto sizes = FrameSizes::symmetric (48000.0, ms / 1000.0);
    if (sameLengths (sizes, FrameSizes::plugIn (48000.0)))
        return { "VORLAN", plugIn };
    std::snprintf (label, sizeof label, "VORLAN %g ms", ms);
    if (sameLengths (sizes, FrameSizes::lowLatency (48000.0)))
        return { label, lowLatency };
    return { label, [ms] (double r) { return FrameSizes::symmetric (r, ms / 1000.0); } };
}

/** The configurations a --ms list names, added to `configurations`; false where an entry is
    out of range or there would be more than five. */
bool addFrameLengths (const std::string& list, std::vector<Configuration>& configurations)
{
    auto ok = true;
    for (std::size_t at = 0; ok && at <= list.size();)
    {
        const auto end = std::min (list.find (',', at), list.size());
        const auto item = list.substr (at, end - at);
        const auto slash = item.find ('/');
        const auto ms = std::atof (item.substr (0, slash).c_str());
        const auto synthesis = slash == std::string::npos ? 0.0 : std::atof (item.substr (slash + 1).c_str());
        ok = ms >= 5.0 && ms <= 1000.0 && configurations.size() < 5 && (slash == std::string::npos || (synthesis >= 5.0 && synthesis < ms));
        configurations.push_back (byLength (ms, synthesis));
        at = end + 1;
    }
    return ok;
}

/** Without --ms: the plug-in's configuration and the engine's low-latency one. */
std::vector<Configuration> defaultConfigurations()
{
    const auto low = FrameSizes::lowLatency (48000.0);
    char label[48];
    std::snprintf (label, sizeof label, "VORLAN %g ms", 1000.0 * low.block / 48000.0);
    return { { "VORLAN", plugIn }, { label, lowLatency } };
}

struct CommandLine
{
    bool quick = false, everyCase = false, oursOnly = false;
    std::string only;
    std::vector<Configuration> configurations;
};

// --quick: 5 s CPU runs instead of 20 s; --cases: every chord case's drift, not only the
// worst; --only SECTION: one of cpu, latency, partials, chords, attack, moving, voices, formants,
// transients, allocations; --ours: our engine alone (quick turns while tuning); --ms LIST:
// our engine with frames of each of these lengths in ms (its latency), one column each; a
// length whose sizes are a preset's runs that preset (FrameSizes: 120 the plug-in's, 50 the
// low-latency one, the two run without --ms; "--ms 120,100,75,50" charts quality against
// latency); A/S: a low-delay pair, frames of A ms analysed and S ms synthesised (latency S).
bool parse (int argc, char** argv, CommandLine& line)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto ok = true;
        if (arg == "--quick")
            line.quick = true;
        else if (arg == "--cases")
            line.everyCase = true;
        else if (arg == "--ours")
            line.oursOnly = true;
        else if (arg == "--only" && i + 1 < argc)
            line.only = argv[++i];
        else if (arg == "--ms" && i + 1 < argc)
            ok = addFrameLengths (argv[++i], line.configurations);
        else
            ok = false;
        if (! ok)
            return false;
    }
    if (line.configurations.empty())
        line.configurations = defaultConfigurations();
    return true;
}

/** `make` gives the shifter; the factory prepares it for the input, rate, shift and formant hold. */
Factory preparing (const Factory& make)
{
    return [make] (const Channels& input, double rate, float semitones, bool formant)
    {
        auto s = make (input, rate, semitones, formant);
        s->prepare (static_cast<int> (input.size()), rate, blockSize);
        s->setFormantHold (formant);
        s->setSemitones (semitones);
        return s;
    };
}

/** Our engine in each configuration asked for, then R3: one column each. */
std::vector<std::pair<std::string, Factory>> enginesFor (const CommandLine& line)
{
    std::vector<std::pair<std::string, Factory>> engines;
    for (const auto& [label, sizes] : line.configurations)
        engines.emplace_back (label, preparing ([sizes = sizes] (const Channels&, double, float, bool) { return makeVorlan (sizes); }));
    if (! line.oursOnly)
        engines.emplace_back ("R3", preparing ([] (const Channels& input, double rate, float semitones, bool formant)
                                               { return makeRubberBandR3 (rubberBandPriming (input, rate, blockSize, semitones, formant)); }));
    return engines;
}

/** The sections in the order a full run prints them, each with the name --only picks it by. */
struct Section
{
    const char* name;
    void (*print) (const Bench&);
};

const Section sections[] = {
    { "cpu", cpuSection },
    { "latency", latencySection },
    { "partials", partialsSection },
    { "chords", chordsSection },
    { "attack", attackSection },
    { "voices", espeakVoicesSection },
    { "moving", movingPitchSection },
    { "voices", lowVoicesSection },
    { "voices", syntheticVoicesSection },
    { "formants", formantsSection },
    { "transients", transientsSection },
    { "allocations", allocationsSection },
};
} // namespace

int main (int argc, char** argv)
{
    CommandLine line;
    if (! parse (argc, argv, line))
    {
        std::fprintf (stderr, "usage: engine-quality [--quick] [--cases] [--ours] [--ms T[,T...]] [--only cpu|latency|partials|chords|attack|moving|voices|formants|transients|allocations]\n");
        return 2;
    }

    Bench bench;
    bench.quick = line.quick;
    bench.everyCase = line.everyCase;
    bench.withR3 = ! line.oursOnly;
    bench.engines = enginesFor (line);
    bench.voice = speech (bench.speechRate);
    bench.hits = drums (bench.drumRate, bench.onsets);
    if (bench.voice.empty() || bench.hits.empty())
    {
        std::fprintf (stderr, "engine-quality: speech (alsa-utils) or drum (hydrogen-data) material missing; run scripts/setup.sh\n");
        return 1;
    }

    bench.printHeader();
    for (const auto& section : sections)
        if (line.only.empty() || line.only == section.name)
            section.print (bench);
    return 0;
}
