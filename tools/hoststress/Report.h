#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

namespace vorlan::hoststress
{
/** Prints a failed check on its own line and counts it. */
void fail (const juce::String& what);

/** The checks failed so far. */
int failureCount() noexcept;

/** What the host played in blocks, and the worst of what came out. */
struct Tally
{
    juce::int64 blocks = 0, samples = 0, empty = 0, single = 0, oversize = 0, calls = 0, badSamples = 0;
    float worst = 0.0f;
    juce::String firstBad;

    void add (const Tally& t)
    {
        blocks += t.blocks;
        samples += t.samples;
        empty += t.empty;
        single += t.single;
        oversize += t.oversize;
        calls += t.calls;
        badSamples += t.badSamples;
        worst = std::max (worst, t.worst);
        if (firstBad.isEmpty())
            firstBad = t.firstBad;
    }
};

/** The tallies of a whole run, configuration by configuration. */
struct Totals
{
    Tally audio;
    int configurations = 0, roundTrips = 0, stateChecks = 0, editorCycles = 0, latencyChecks = 0;
};
} // namespace vorlan::hoststress
