#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace vorlan::render
{
/** Two spectrograms stacked on one time axis: `input` on top, `output` below, 0 to 5 kHz
    (or Nyquist, if lower), with a title above them and a label on each panel. Both panels share
    one level scale (80 dB below the input's loudest point), so level changes show as colour
    changes. The channels of each buffer are mixed to mono. */
juce::Image drawSpectrogramPair (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                 double sampleRate, const juce::String& title,
                                 const juce::String& inputLabel, const juce::String& outputLabel);
} // namespace vorlan::render
