#pragma once

#include "PluginState.h"
#include "Report.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vorlan::hoststress
{
/** A desktop window that shows an editor it does not own. */
class EditorWindow final : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor& editor)
        : DocumentWindow ("VORLAN", juce::Colours::black, 0, false)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&editor, true);
        addToDesktop();
        setVisible (true);
    }

    ~EditorWindow() override { clearContentComponent(); }
};

/** The message thread's side of a configuration: state traffic, editor cycles, latency polls. */
class MessageSide final
{
public:
    MessageSide (juce::AudioPluginInstance& p, int expected) : plugin (p), expectedLatency (expected) {}

    /** Runs the message loop, with a state round trip and a latency poll every few milliseconds,
        until `done` returns true (or, as a failure, 60 s pass). */
    bool pumpWithTraffic (const std::function<bool()>& done, bool traffic)
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > giveUp)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (traffic ? 20 : 1);
            pollLatency();
            if (traffic)
                stateRoundTrip();
        }
        return true;
    }

    void pumpFor (int milliseconds, bool traffic)
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        pumpWithTraffic ([until] { return juce::Time::getMillisecondCounter() >= until; }, traffic);
    }

    /** Saves the state and restores the one saved before, while the audio thread plays. */
    void stateRoundTrip()
    {
        auto state = saveState (plugin);
        if (! pluginSettingIn (state).has_value() && badStates++ == 0)
            fail ("a state saved while audio runs carries no readable Parameters tree (" + juce::String (static_cast<int> (state.getSize())) + " bytes)");
        if (previous.getSize() > 0)
            plugin.setStateInformation (previous.getData(), static_cast<int> (previous.getSize()));
        previous = std::move (state);
        ++roundTrips;
    }

    void pollLatency()
    {
        const auto now = plugin.getLatencySamples();
        if (now != expectedLatency && latencyChanges++ == 0)
            fail ("the reported latency changed to " + juce::String (now) + " while audio ran (expected " + juce::String (expectedLatency) + ")");
    }

    /** Opens the editor in a window, lets it run, closes it. Returns its size as it was shown.

        Closing hides the window, then deletes it, then the editor, with the message loop run in
        between: JUCE's XEmbedComponent (which both of its plug-in hosts embed editors with)
        answers an X ConfigureNotify from the embedded window with MessageManager::callAsync
        capturing `this`, so an editor deleted while such a message waits would be used after it
        is freed. Once the editor has no window it stops resizing what it embeds, and the wait
        lets the last message through. */
    juce::Rectangle<int> editorCycle()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
        {
            fail ("the host got no editor");
            return {};
        }

        auto window = std::make_unique<EditorWindow> (*editor);
        pumpFor (150, true);
        const auto shown = editor->getLocalBounds();
        window->setVisible (false);
        pumpFor (30, false);
        window.reset();
        pumpFor (30, false);
        editor.reset();
        pumpFor (10, false);
        ++editorCycles;
        return shown;
    }

    juce::AudioPluginInstance& plugin;
    const int expectedLatency;
    juce::MemoryBlock previous;
    int roundTrips = 0, editorCycles = 0, badStates = 0, latencyChanges = 0;
};
} // namespace vorlan::hoststress
