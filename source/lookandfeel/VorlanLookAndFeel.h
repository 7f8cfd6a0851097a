#pragma once

#include "lookandfeel/Resampler.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
/** The editor's look-and-feel, and the home of the drawing routines its components share: the
    Lanczos resampler that brings art to the display's pixel size, the brand font, lit text with
    its bloom, one dot of the dot scale and the text of a shift reading. The shared routines read
    and write no state; they are static.
*/
class VorlanLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    /** The filter plan of one axis of a resampling. */
    using Taps = pixels::Taps;

    VorlanLookAndFeel() = default;
    ~VorlanLookAndFeel() override = default;

    //==============================================================================
    /** src resampled to width x height (both at least 1) with a separable Lanczos filter, as an
        ARGB software image; a source already at that size comes back as the same image, a null
        source as a null image. */
    static juce::Image resample (const juce::Image& src, int width, int height);

    /** The filter plan for mapping srcSize samples onto dstSize samples (both at least 1). */
    static Taps planTaps (int srcSize, int dstSize);

    //==============================================================================
    /** The embedded brand typeface (Black Ops One) at the given height. The typeface is made once
        per process and shared by every font made from it. */
    static juce::Font brandFont (float height);

    /** Draws one line of text lit: a soft bloom in the glow colour under the letters, a dark
        shadow one pixel below them and the letters in the lit-text colour, all fitted to area
        (in g's coordinates) and centred. An empty area draws nothing. The bloom is computed at
        the area's size in g's units. Leaves g's font and colour changed. */
    static void glowing (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area);

    /** A single-channel bloom of the same size as mask (white text on transparent): a wide blur
        of the mask's coverage counted twice and a core blur counted once, screen-blended. */
    static juce::Image bloomMask (const juce::Image& mask, float strength, int wideRadius, int coreRadius, float wideGain, float coreGain);

    /** An approximate Gaussian blur of byte 0 of every pixel, in place: three box blurs. */
    static void softenAlpha (juce::Image& image, float sigma);

    //==============================================================================
    /** Draws dot `index` (0 to 40) of the dot scale around centre, in component units, at the given
        scale (component width / 320.4947): lit dots get a warm halo and a bright core over the
        drilled-hole art. */
    static void drawOneDot (juce::Graphics& g, juce::Point<float> centre, float scale, int index, bool lit);

    /** The reading of a step count (twentieths of a semitone): steps / 20 with exactly one
        decimal, halves rounded away from zero, and a sign unless it is zero ("+1.5", "-0.4",
        "0.0"). */
    static juce::String readingForSteps (int steps);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanLookAndFeel)
};
} // namespace vorlan
