// JUCE's FLAC codec, compiled here once for the renderer. The shared code it links is built with
// JUCE_USE_FLAC=0 (and hands that setting to everything that links it); this file alone turns the
// codec on, before any JUCE header is read.
#undef JUCE_USE_FLAC
#define JUCE_USE_FLAC 1

#include "FlacFormat.h"

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>

namespace vorlan::render
{
std::unique_ptr<juce::AudioFormat> makeFlacFormat()
{
    return std::make_unique<juce::FlacAudioFormat>();
}
} // namespace vorlan::render
