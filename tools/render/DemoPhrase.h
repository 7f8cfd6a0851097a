#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vorlan::render
{
/** A three-second mono test phrase: four sung syllables (a harmonic voice whose pitch glides up
    and back down with a little vibrato, shaped by three formant resonances that move from vowel to
    vowel) with clicks and noise bursts between them, so partials, formants and transients all show
    in a spectrogram. Deterministic: the same samples every time. Peak level -3 dBFS. */
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate);

constexpr double demoPhraseSeconds = 3.0;
} // namespace vorlan::render
