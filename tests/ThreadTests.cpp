#include "PluginProcessor.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vorlan::measure;
using namespace vorlan::test;

// The processor as a host drives it from several threads at once: blocks on the audio thread,
// automation from another, state saved and loaded from a third, and the editor open on the
// message thread. Run under ThreadSanitizer by scripts/sanitize.sh thread.

namespace juce::detail
{
// JUCE's own step of the message loop: dispatches one pending message, or returns false.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
constexpr int blockSize = 512;
constexpr const char* parameterIds[] = { "SHIFT", "DRIFT", "FORMANT", "GLIDE" };

juce::MemoryBlock stateWith (float shift, bool drift, bool formant, bool glide)
{
    VORLANAudioProcessor p;
    setParameter (p, "SHIFT", shift);
    setParameter (p, "DRIFT", drift ? 1.0f : 0.0f);
    setParameter (p, "FORMANT", formant ? 1.0f : 0.0f);
    setParameter (p, "GLIDE", glide ? 1.0f : 0.0f);
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

/** Runs the message loop (timers, async updates) on this thread for a while. */
void runMessageLoopFor (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** The first thing wrong seen on another thread, kept for the report. */
struct FirstFault
{
    void note (const std::string& what)
    {
        const juce::ScopedLock sl (lock);
        if (text.empty())
            text = what;
    }

    std::string get() const
    {
        const juce::ScopedLock sl (lock);
        return text;
    }

    juce::CriticalSection lock;
    std::string text;
};
} // namespace

TEST (Threads, AudioAutomationStateAndEditorAtOnce)
{
    VORLANAudioProcessor p;
    prepare (p, 2, 48000.0, blockSize);

    // Blobs the loader cycles through: settings, a lower-case root, one that must be refused.
    std::vector<juce::MemoryBlock> blobs { stateWith (-7.0f, true, false, true),
                                           stateWith (12.0f, false, true, false),
                                           stateWith (3.25f, true, true, true) };
    {
        auto lower = blobs[0];
        const juce::String text (static_cast<const char*> (lower.getData()) + 8);
        const auto changed = text.replace ("Parameters", "parameters");
        lower.copyFrom (changed.toRawUTF8(), 8, changed.getNumBytesAsUTF8());
        blobs.push_back (lower);
        auto wrongMagic = blobs[1];
        static_cast<char*> (wrongMagic.getData())[0] = 'X';
        blobs.push_back (wrongMagic);
    }

    // The editor's timer and the attachments' updates run in the message loop below.
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor());
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> loads { 0 };
    std::atomic<int> changes { 0 };
    FirstFault fault;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (11);
        while (running.load())
        {
            // Loud input, so that the output stage has to hold the ceiling.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 3.0f * (random.nextFloat() - 0.5f));
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (const auto x = buffer.getSample (ch, i); ! (std::abs (x) <= 0.99f))
                        fault.note ("output sample " + std::to_string (x) + " in block " + std::to_string (blocks.load()));
            blocks.fetch_add (1);
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (12);
        while (running.load())
        {
            auto* parameter = p.apvts.getParameter (parameterIds[random.nextInt (4)]);
            parameter->setValueNotifyingHost (random.nextFloat());
            changes.fetch_add (1);
            std::this_thread::yield();
        }
    });

    std::thread state ([&]
    {
        for (std::size_t i = 0; running.load(); ++i)
        {
            if (i % 2 == 0)
            {
                const auto& blob = blobs[(i / 2) % blobs.size()];
                p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
            }
            else
            {
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            }
            loads.fetch_add (1);
            std::this_thread::yield();
        }
    });

    // Painting reads the parameters too.
    auto frames = 0;
    for (int i = 0; i < 8; ++i)
    {
        runMessageLoopFor (std::chrono::milliseconds (200));
        frames += editor->createComponentSnapshot (editor->getLocalBounds()).isValid() ? 1 : 0;
    }
    running = false;
    audio.join();
    automation.join();
    state.join();
    runMessageLoopFor (std::chrono::milliseconds (100));
    editor.reset();
    EXPECT_EQ (frames, 8);

    EXPECT_EQ (fault.get(), "");
    // Each thread did its work while the others ran.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (changes.load(), 0);
    EXPECT_GT (loads.load(), 0);

    // What is left is one entry per parameter, and it loads into a fresh processor as it is.
    juce::MemoryBlock finalState;
    p.getStateInformation (finalState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (finalState.getData(), static_cast<int> (finalState.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 4);

    VORLANAudioProcessor fresh;
    fresh.setStateInformation (finalState.getData(), static_cast<int> (finalState.getSize()));
    for (const auto* id : parameterIds)
        EXPECT_EQ (raw (fresh, id), raw (p, id)) << id;
}

TEST (Threads, ResetFromAnotherThreadWhileBlocksRun)
{
    // Hosts may call reset() from the message thread while a block is processed (a VST3 host
    // stopping processing, an AU host's Reset). Every block stays finite and bounded, and once
    // the resets stop the shifted tone comes back at its level.
    VORLANAudioProcessor p;
    setParameter (p, "SHIFT", -7.0f);
    setParameter (p, "DRIFT", 1.0f);
    setParameter (p, "FORMANT", 1.0f);
    prepare (p, 2, 48000.0, blockSize);

    std::atomic<bool> resetting { true };
    std::atomic<int> resets { 0 };
    FirstFault fault;
    std::int64_t at = 0;

    auto playBlock = [&] (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < blockSize; ++i, ++at)
        {
            const auto t = static_cast<double> (at) / 48000.0;
            const auto x = static_cast<float> (0.3 * std::sin (2.0 * 3.141592653589793 * 330.0 * t) + 0.1 * std::sin (2.0 * 3.141592653589793 * 495.0 * t));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, 0.8f * x);
        }
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (const auto y = buffer.getSample (ch, i); ! (std::abs (y) <= 0.99f))
                    fault.note ("output sample " + std::to_string (y) + " at " + std::to_string (at));
    };

    std::thread host ([&]
    {
        while (resetting.load())
        {
            p.reset();
            resets.fetch_add (1);
            std::this_thread::yield();
        }
    });

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int block = 0; block < 2000 || resets.load() < 100; ++block)
        playBlock (buffer);
    resetting = false;
    host.join();

    // A reset may still be pending: the next block carries it out. Then a second of sound.
    auto energy = 0.0;
    for (int block = 0; block < 94; ++block)
    {
        playBlock (buffer);
        if (block >= 47)
            energy += std::pow (static_cast<double> (buffer.getRMSLevel (0, 0, blockSize)), 2.0);
    }
    EXPECT_EQ (fault.get(), "");
    EXPECT_GT (resets.load(), 0);
    const auto level = std::sqrt (energy / 47.0);
    EXPECT_GT (level, 0.1) << "the output after the resets is silent or faint (input RMS about 0.22)";
}
