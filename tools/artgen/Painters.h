#pragma once

#include <juce_graphics/juce_graphics.h>

// The painters of the editor's art. Each returns a finished 8-bit image: ARGB, except the
// background, which is RGB (it covers the whole window).
namespace vorlan::artgen
{
/** The brushed-brass ring, 744 square: opaque (active false) or the translucent second finish
    that the knob turns over it (active true). */
juce::Image paintRing (bool active);

/** The pointer filmstrip, 47 x 1269: 27 frames of a brass bar in a slot, one per 10 degrees. */
juce::Image paintPointerStrip();

/** The glass lens in its bezel, 594 square. */
juce::Image paintLens();

/** The whole panel, 1350 x 1800 RGB; the logo is set in the given typeface. */
juce::Image paintBackground (const juce::Typeface::Ptr& typeface);

/** One drilled dot of the scale, 34 x 33. */
juce::Image paintDrop();

/** A toggle plate, 254 x 128: raised (pressed false) or pressed in. */
juce::Image paintPlate (bool pressed);

/** The images the program writes, in resource order (after the font). */
struct ArtSet
{
    juce::Image ringBg, ringActive, ringPtr, background, drop, lens, btnOff, btnOn;
};

/** A review sheet: the background with the knob, dots and plates composited at their editor
    positions, beside every image on a checkerboard. */
juce::Image paintContactSheet (const ArtSet& art, const juce::Typeface::Ptr& typeface);
} // namespace vorlan::artgen
