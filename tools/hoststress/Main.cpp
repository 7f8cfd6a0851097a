// vorlan-hoststress FORMAT PATH [options]
// Loads the built plug-in (FORMAT is VST3 or LV2, PATH its bundle) the way a DAW does and works it
// hard, configuration by configuration: each layout (mono, stereo), sample rate and prepared block
// size. In each one it re-prepares the plug-in, measures the latency against a click, then runs
// audio on its own thread in blocks of 0 to 4096 samples (some larger than prepared) with all four
// parameters automated at random every block, while the message thread saves and restores the
// state and opens and closes the editor. Checks every output sample (finite, within ±0.99), the
// reported latency against the click after every re-prepare and while audio runs, and that the
// parameters and the plug-in's own state survive re-preparing and a state round trip. Prints one
// line per configuration and a summary; exits non-zero when any check fails.

#include "Options.h"
#include "PluginState.h"
#include "Report.h"
#include "Scenario.h"
#include "pluginloader/PluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iostream>

namespace
{
using namespace vorlan::hoststress;

int run (const juce::StringArray& args)
{
    auto options = parse (args);
    if (! options.has_value())
    {
        std::cerr << usage;
        return 2;
    }
    auto& o = *options;
    o.path = juce::File (o.path).getFullPathName();

    vorlan::host::PluginLoader loader;
    auto plugin = loader.load (o.format, o.path, 48000.0, 512);
    if (plugin == nullptr)
    {
        std::cout << "FAIL: no " << o.format << " plug-in loads from " << o.path << std::endl;
        return 1;
    }

    const auto parameters = Parameters::find (*plugin);
    if (! parameters.complete())
    {
        std::cout << "FAIL: the four parameters are not all listed" << std::endl;
        return 1;
    }

    std::cout << o.format << " from " << o.path << "; blocks over the prepared size are "
              << (*o.splitOversize ? "split into prepared-size calls" : "passed whole") << std::endl;
    if (o.format == "LV2" && std::find (o.layouts.begin(), o.layouts.end(), 1) != o.layouts.end() && ! plugin->checkBusesLayoutSupported (layoutOf (1)))
        std::cout << "note: the LV2 bundle declares stereo ports only, so mono runs a mono source on both inputs" << std::endl;

    juce::Random random (o.seed);
    auto carried = Setting::random (random);
    parameters.set (carried);
    {
        // Heard by the plug-in in its next block (LV2), before the first re-prepare saves it.
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (plugin->getTotalNumOutputChannels(), 512);
        block.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);
    }

    Totals totals;
    int seed = o.seed * 1000;
    for (const auto layout : o.layouts)
        for (const auto rate : o.rates)
            for (const auto prepared : o.prepared)
                runConfiguration (*plugin, parameters, o, layout, rate, prepared, ++seed, carried, random, totals);

    plugin->releaseResources();
    plugin.reset();

    const auto& a = totals.audio;
    std::cout << o.format << " summary: " << totals.configurations << " configurations, " << a.blocks << " blocks ("
              << a.empty << " empty, " << a.single << " of 1 sample, " << a.oversize << " over prepared; " << a.calls
              << " processBlock calls), " << a.samples << " samples, " << totals.latencyChecks << " latency checks, "
              << totals.roundTrips << " state round trips while audio ran + " << totals.stateChecks << " checked, "
              << totals.editorCycles << " editor open/close cycles, worst |output| " << juce::String (a.worst, 4) << ", "
              << failureCount() << " failures" << std::endl;
    return failureCount() == 0 ? 0 : 1;
}

/** A JUCE application, as a DAW built on JUCE is: only then does JUCE set Xlib up for threads and
    install its X error handler (without one, the first harmless X error, such as a window-manager
    atom missing on a bare virtual display, ends the process). The run happens in initialise(),
    before the application's own dispatch loop starts: it runs the loop itself while audio plays,
    and must not do so from inside a message callback (JUCE's Linux event loop keeps the list of
    callbacks it is walking in one member, which a nested dispatch overwrites). */
class StressApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "vorlan-hoststress"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (run (getCommandLineParameterArray()));
        quit();
    }

    void shutdown() override {}
};
} // namespace

START_JUCE_APPLICATION (StressApplication)
