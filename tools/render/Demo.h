#pragma once

#include "Render.h"

namespace vorlan::render
{
/** Writes the demo phrase to directory/input.wav, renders it at several shifts with the formants
    free and held (directory/shift_<+N>_formant_<on|off>.wav) and draws a spectrogram of each
    rendering under the input's (the same name, .png). `base` gives the block size, glide and
    drift. Prints one line per file written on stdout. */
Status runDemo (const Settings& base, const juce::File& directory);
} // namespace vorlan::render
