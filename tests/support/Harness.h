#pragma once

// Driving the processor as a host does: layouts, preparation, parameter changes and blocks.

#include "PluginProcessor.h"
#include "measure/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace vorlan::test
{
using measure::Signal;

inline void setParameter (VORLANAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float raw (VORLANAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline void prepare (VORLANAudioProcessor& p, int channels, double sampleRate = 48000.0, int block = 512)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (p.setBusesLayout (layout));
    // Every processor a test makes frames on the same samples, as a rendering's does, so the
    // processors and engines a test compares line up whatever order they were made in.
    p.setFrameOffset (0);
    p.setRateAndBufferSizeDetails (sampleRate, block);
    p.prepareToPlay (sampleRate, block);
}

/** Counts the processor's announcements of a new latency. */
struct LatencyListener final : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.latencyChanged)
            ++latencyChanges;
    }
};

/** What a block is, as a host schedules it. */
struct BlockPlan
{
    std::function<int (int index)> size;           // samples in block `index` (0 allowed)
    std::function<void (int index)> before;        // automation etc., before block `index`
    std::function<bool (int index)> bypassed;      // the host's bypass for block `index`
};

/** Runs `input` (one signal per channel) through the processor in blocks; returns the output. */
inline std::vector<Signal> process (VORLANAudioProcessor& p, const std::vector<Signal>& input, const BlockPlan& plan)
{
    const auto length = static_cast<int> (input[0].size());
    const auto channels = static_cast<int> (input.size());
    std::vector<Signal> output (input.size(), Signal (input[0].size()));
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < length; ++index)
    {
        const auto n = std::min (std::max (plan.size (index), 0), length - start);
        if (plan.before)
            plan.before (index);
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[static_cast<std::size_t> (c)].data() + start, n);
        if (plan.bypassed && plan.bypassed (index))
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, output[static_cast<std::size_t> (c)].begin() + start);
        start += n;
    }
    return output;
}

/** Blocks of a fixed size, with an optional step before each. */
inline std::vector<Signal> process (VORLANAudioProcessor& p, const std::vector<Signal>& input, int block,
                                    const std::function<void (int)>& beforeBlock = {})
{
    return process (p, input, BlockPlan { [block] (int) { return block; }, beforeBlock, {} });
}
} // namespace vorlan::test
