#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace vorlan::pixels
{
/** The widths of the three box blurs that together approximate a Gaussian of standard deviation
    sigma: odd widths, the narrower ones first, two apart. A width of 1 is no blur at all.
*/
std::array<int, 3> boxWidths (float sigma);

/** Blurs byte 0 of every pixel of image in place (for a single-channel image, the whole pixel)
    with three successive box blurs approximating a Gaussian of standard deviation sigma. Each box
    is a horizontal then a vertical running-sum pass in 16.16 fixed point. Outside the image
    counts as zero while the divisor stays the box width, so content fades towards the edges.
    Null images, images narrower or shorter than 3 pixels and sigma of 0.3 or less are left as
    they are.
*/
void softenAlpha (juce::Image& image, float sigma);

/** Turns a text mask (white text on transparent) into a bloom: a single-channel image of the
    mask's size holding a screen blend of a wide blur (counted twice) and a core blur of the
    mask's coverage. The mask itself is never changed.
*/
juce::Image bloomMask (const juce::Image& mask, float strength, int wideRadius, int coreRadius, float wideGain, float coreGain);
} // namespace vorlan::pixels
