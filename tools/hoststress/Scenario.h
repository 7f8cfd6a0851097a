#pragma once

#include "Options.h"
#include "PluginState.h"
#include "Report.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vorlan::hoststress
{
/** The buses layout of channels (1: mono, 2: stereo) in and out. */
juce::AudioProcessor::BusesLayout layoutOf (int channels);

/** Everything for one configuration. `carried` is the setting made at the end of the one before,
    checked after this re-prepare and replaced by this configuration's own. */
void runConfiguration (juce::AudioPluginInstance& plugin, const Parameters& parameters, const Options& o,
                       int layout, double rate, int prepared, int seed, Setting& carried, juce::Random& random, Totals& totals);
} // namespace vorlan::hoststress
