#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vorlan::render
{
/** JUCE's FLAC format, compiled for the renderer alone (FlacFormat.cpp). The plug-in's shared code
    builds its audio formats without FLAC, so no plug-in binary links libFLAC. */
std::unique_ptr<juce::AudioFormat> makeFlacFormat();
} // namespace vorlan::render
