#pragma once

#include "Options.h"
#include "PluginState.h"
#include "Report.h"
#include "measure/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace vorlan::hoststress
{
/** No output sample may be larger than this. */
inline constexpr float ceiling = 0.99f;

/** What the host plays into the plug-in: stretches of tones, noise, clicks, silence, square waves
    up to +18 dBFS and values too small for a float to normalise, with now and then a NaN or an
    infinity (as from a misbehaving plug-in before it). Deterministic for a seed. */
class Source final
{
public:
    Source (int seed, double sampleRate) : random (seed), rate (sampleRate) {}

    void fill (float* const* channels, int numChannels, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (left-- <= 0)
                nextStretch();

            phase += step;
            if (phase > juce::MathConstants<double>::twoPi)
                phase -= juce::MathConstants<double>::twoPi;

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = amplitude * next (c);
        }

        if (numSamples > 0 && random.nextInt (300) == 0)
        {
            const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity() };
            channels[random.nextInt (numChannels)][random.nextInt (numSamples)] = odd[random.nextInt (3)];
        }
    }

private:
    enum class Kind { silence, tone, noise, clicks, square, tiny };

    float next (int channel)
    {
        const auto at = phase + 0.5 * channel;
        switch (kind)
        {
            case Kind::tone:   return static_cast<float> (std::sin (at) + 0.3 * std::sin (3.0 * at) + 0.2 * std::sin (7.0 * at));
            case Kind::noise:  return random.nextFloat() * 2.0f - 1.0f;
            case Kind::clicks: return phase < step ? 1.0f : 0.0f;
            case Kind::square: return at < juce::MathConstants<double>::pi ? 1.0f : -1.0f;
            case Kind::tiny:   return random.nextBool() ? 1.0f : -1.0f;
            case Kind::silence:
            default:           return 0.0f;
        }
    }

    void nextStretch()
    {
        kind = static_cast<Kind> (random.nextInt (6));
        left = static_cast<int> (rate * (0.03 + 0.3 * random.nextDouble()));
        step = juce::MathConstants<double>::twoPi * (40.0 + 3000.0 * random.nextDouble() * random.nextDouble()) / rate;
        const float levels[] = { 0.01f, 0.1f, 0.5f, 1.0f, 2.0f, 8.0f };
        amplitude = kind == Kind::tiny ? 1.0e-39f : levels[random.nextInt (6)];
    }

    juce::Random random;
    double rate;
    Kind kind = Kind::silence;
    int left = 0;
    double phase = 0.0, step = 0.0;
    float amplitude = 0.0f;
};

/** The plug-in prepared for one configuration, and the blocks the host gives it. Used by one
    thread at a time: the message thread for the click, then the audio thread. */
class Session final
{
public:
    Session (juce::AudioPluginInstance& p, const Parameters& params, int pluginChannelCount, int sourceChannelCount,
             int preparedSize, double sampleRate, bool split, int seed)
        : plugin (p), parameters (params), pluginChannels (pluginChannelCount), sourceChannels (sourceChannelCount),
          prepared (preparedSize), splitOversize (split), random (seed), source (seed + 1, sampleRate),
          storage (pluginChannelCount, largestBlock)
    {
        midi.ensureSize (256);
    }

    /** 0 and 1 now and then, mostly up to the prepared size (spread evenly in octaves), and one
        block in ten larger than prepared (up to 4096) when the prepared size allows. */
    int nextBlockSize()
    {
        const auto pick = random.nextInt (20);
        if (pick == 0)
            return 0;
        if (pick == 1)
            return 1;
        if (pick < 4 && prepared < largestBlock)
            return spread (prepared + 1, largestBlock);
        return spread (1, prepared);
    }

    /** One host block of the source, with automation when asked for. */
    void play (int n, bool automate)
    {
        source.fill (storage.getArrayOfWritePointers(), sourceChannels, n);
        copyMonoToOtherChannels (n);
        if (automate)
            parameters.automate (random);
        process (n);
    }

    /** The signal through the plug-in (on every channel) in host blocks; returns the first channel. */
    vorlan::measure::Signal render (const vorlan::measure::Signal& input)
    {
        vorlan::measure::Signal output (input.size(), 0.0f);
        for (std::size_t start = 0; start < input.size();)
        {
            const auto n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (nextBlockSize()), input.size() - start));
            for (int c = 0; c < pluginChannels; ++c)
                std::copy_n (input.data() + start, n, storage.getWritePointer (c));
            process (n);
            std::copy_n (storage.getReadPointer (0), n, output.begin() + static_cast<std::ptrdiff_t> (start));
            start += static_cast<std::size_t> (n);
        }
        return output;
    }

    Tally tally;

private:
    int spread (int lo, int hi)
    {
        const auto octaves = std::log2 (static_cast<double> (hi) / lo);
        return juce::jlimit (lo, hi, static_cast<int> (lo * std::exp2 (random.nextDouble() * octaves) + 0.5));
    }

    /** A mono source into a plug-in that only takes stereo: the same signal on both inputs. */
    void copyMonoToOtherChannels (int n)
    {
        for (int c = sourceChannels; c < pluginChannels; ++c)
            storage.copyFrom (c, 0, storage, 0, 0, n);
    }

    void process (int n)
    {
        {
            // As JUCE's own players do: the plug-in's callback lock is held around every block.
            const juce::ScopedLock lock (plugin.getCallbackLock());
            const auto chunk = splitOversize && n > prepared ? prepared : n;
            int start = 0;
            do
            {
                const auto length = std::min (chunk, n - start);
                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), pluginChannels, start, length);
                midi.clear();
                plugin.processBlock (block, midi);
                ++tally.calls;
                start += length;
            }
            while (start < n);
        }

        ++tally.blocks;
        tally.samples += n;
        tally.empty += n == 0 ? 1 : 0;
        tally.single += n == 1 ? 1 : 0;
        tally.oversize += n > prepared ? 1 : 0;

        for (int c = 0; c < pluginChannels; ++c)
        {
            const auto* out = storage.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const auto magnitude = std::abs (out[i]);
                if (magnitude <= ceiling)
                {
                    tally.worst = std::max (tally.worst, magnitude);
                    continue;
                }
                if (! std::isnan (magnitude))
                    tally.worst = std::max (tally.worst, magnitude);
                if (tally.badSamples++ == 0)
                    tally.firstBad = "output " + juce::String (out[i]) + " on channel " + juce::String (c) + " at sample "
                                     + juce::String (i) + " of a " + juce::String (n) + "-sample block (block "
                                     + juce::String (tally.blocks) + ")";
            }
        }
    }

    juce::AudioPluginInstance& plugin;
    const Parameters& parameters;
    const int pluginChannels, sourceChannels, prepared;
    const bool splitOversize;
    juce::Random random;
    Source source;
    juce::AudioBuffer<float> storage;
    juce::MidiBuffer midi;
};

/** The audio thread: blocks back to back, automated, until the quota is played and the message
    thread says stop. While automation is paused, blocks are never empty, so a parameter change
    reaches the plug-in within two blocks. */
class AudioThread final
{
public:
    AudioThread (Session& s, juce::int64 quotaSamples) : session (s), quota (quotaSamples)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> automate { true };
    std::atomic<bool> quotaPlayed { false };
    std::atomic<juce::int64> blocksDone { 0 };

private:
    void run()
    {
        juce::int64 played = 0;
        while (! stop.load())
        {
            const auto automating = automate.load();
            const auto n = automating ? session.nextBlockSize() : std::max (1, session.nextBlockSize());
            session.play (n, automating);
            played += n;
            if (played >= quota)
                quotaPlayed = true;
            ++blocksDone;
        }
    }

    Session& session;
    const juce::int64 quota;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace vorlan::hoststress
