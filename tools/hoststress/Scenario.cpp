#include "Scenario.h"

#include "AudioSide.h"
#include "MessageSide.h"
#include "measure/Signals.h"

#include <cmath>
#include <iostream>

namespace vorlan::hoststress
{
namespace
{
/** The latency the plug-in reports at every rate. */
constexpr double latencySeconds = 0.12;
} // namespace

juce::AudioProcessor::BusesLayout layoutOf (int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

/** Everything for one configuration. `carried` is the setting made at the end of the one before,
    checked after this re-prepare and replaced by this configuration's own. */
void runConfiguration (juce::AudioPluginInstance& plugin, const Parameters& parameters, const Options& o,
                       int layout, double rate, int prepared, int seed, Setting& carried, juce::Random& random, Totals& totals)
{
    const auto label = juce::String (layout == 1 ? "mono  " : "stereo") + " " + juce::String (juce::roundToInt (rate)).paddedLeft (' ', 6)
                       + " Hz, prepared " + juce::String (prepared).paddedLeft (' ', 4);
    std::cout << label << ": " << std::flush;

    // Re-prepare, as a host does for a new layout, rate or block size.
    plugin.releaseResources();
    const auto accepted = plugin.setBusesLayout (layoutOf (layout));
    if (! accepted && (o.format != "LV2" || layout != 1))
        fail (label + ": the " + juce::String (layout == 1 ? "mono" : "stereo") + " layout is refused");
    const auto pluginChannels = plugin.getTotalNumOutputChannels();
    plugin.setRateAndBufferSizeDetails (rate, prepared);
    plugin.prepareToPlay (rate, prepared);

    // What was set before re-preparing is still there: as the host holds it and in the plug-in's state.
    const auto hostView = parameters.read();
    const auto ownView = pluginSettingIn (saveState (plugin));
    if (! hostView.matches (carried) || ! ownView.has_value() || ! ownView->matches (carried))
        fail (label + ": after re-preparing, the host reads " + hostView.describe() + " and the plug-in's state "
              + (ownView.has_value() ? ownView->describe() : juce::String ("nothing")) + ", not " + carried.describe());

    Session session (plugin, parameters, pluginChannels, layout, prepared, rate, o.splitOversize.value_or (true), seed);

    // Latency: the reported figure against where a click comes out (SHIFT 0, nothing else on;
    // the plug-in hears these in its next block).
    const auto expected = juce::roundToInt (latencySeconds * rate);
    parameters.set (Setting {});
    const auto clickAt = juce::roundToInt (0.05 * rate);
    vorlan::measure::Signal click (static_cast<std::size_t> (clickAt + expected + juce::roundToInt (0.1 * rate)), 0.0f);
    click[static_cast<std::size_t> (clickAt)] = 0.5f;
    const auto measured = vorlan::measure::envelopePeak (session.render (click)) - clickAt;
    const auto reported = plugin.getLatencySamples();
    ++totals.latencyChecks;
    if (reported != expected || std::abs (measured - reported) > 1)
        fail (label + ": reported latency " + juce::String (reported) + ", click came out after " + juce::String (measured)
              + " samples, expected " + juce::String (expected));

    // Stress: audio on its own thread, state and editor traffic on this one.
    MessageSide messages (plugin, expected);
    juce::Rectangle<int> editorSize;
    {
        AudioThread audio (session, static_cast<juce::int64> (o.seconds * rate));
        const auto blocksFrom = [&audio] (int count)
        {
            const auto target = audio.blocksDone.load() + count;
            return [&audio, target] { return audio.blocksDone.load() >= target; };
        };

        for (int i = 0; o.editor && i < o.editorCycles; ++i)
            editorSize = messages.editorCycle();
        for (int i = 0; i < o.roundTrips; ++i)
        {
            messages.stateRoundTrip();
            messages.pumpFor (2, false);
        }
        if (! messages.pumpWithTraffic ([&audio] { return audio.quotaPlayed.load(); }, true))
            fail (label + ": the audio thread did not play its quota within a minute");

        // State round trip with audio running and automation paused: a setting saved, another
        // made, the first restored.
        // JUCE's VST3 host forwards automation made on the audio thread to the plug-in's edit
        // controller from a 60 Hz timer, and a later change made on the message thread does not
        // cancel a value still waiting there: flushed afterwards, the older value wins (the
        // plug-in's controller applies it while the transport is stopped). So the last automated
        // values are let through before anything is set here.
        audio.automate = false;
        messages.pumpWithTraffic (blocksFrom (2), false);
        messages.pumpFor (50, false);
        const auto first = Setting::random (random);
        auto second = Setting::random (random);
        second.shift = first.shift == 0.0f ? 1.0f : 0.0f;
        parameters.set (first);
        messages.pumpWithTraffic (blocksFrom (2), false);
        const auto saved = saveState (plugin);
        parameters.set (second);
        messages.pumpWithTraffic (blocksFrom (2), false);
        plugin.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        messages.pumpWithTraffic (blocksFrom (2), false);
        const auto restoredHost = parameters.read();
        const auto restoredOwn = pluginSettingIn (saveState (plugin));
        ++totals.stateChecks;
        if (! restoredHost.matches (first) || ! restoredOwn.has_value() || ! restoredOwn->matches (first))
            fail (label + ": restoring a state saved with " + first.describe() + " gives " + restoredHost.describe()
                  + " in the host and " + (restoredOwn.has_value() ? restoredOwn->describe() : juce::String ("nothing"))
                  + " in the plug-in's state");

        // The setting the next re-prepare must keep.
        carried = Setting::random (random);
        parameters.set (carried);
        messages.pumpWithTraffic (blocksFrom (2), false);
        audio.finish();
        messages.pollLatency();
    }

    const auto& t = session.tally;
    if (t.badSamples > 0)
        fail (label + ": " + juce::String (t.badSamples) + " output samples not finite or beyond ±0.99; first: " + t.firstBad);
    if (o.editor && o.editorCycles > 0 && editorSize != juce::Rectangle<int> (405, 540))
        fail (label + ": the editor showed at " + juce::String (editorSize.getWidth()) + " x " + juce::String (editorSize.getHeight()));

    std::cout << t.blocks << " blocks (" << t.empty << " empty, " << t.single << " of 1 sample, " << t.oversize << " over prepared), "
              << t.samples << " samples; latency " << reported << " (click " << measured << "); " << messages.roundTrips
              << " state round trips; " << messages.editorCycles << " editor cycles; worst |out| " << juce::String (t.worst, 4)
              << std::endl;

    ++totals.configurations;
    totals.audio.add (t);
    totals.roundTrips += messages.roundTrips;
    totals.editorCycles += messages.editorCycles;
}
} // namespace vorlan::hoststress
