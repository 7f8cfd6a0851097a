#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace vorlan::test
{
/** Where tests write pictures for a person to look at (created on first use). */
juce::File outputDir();

/** Writes image as a PNG into outputDir() and returns its file. */
juce::File writePng (const juce::Image& image, const std::string& name);

/** The component painted (with its children) into a cleared ARGB image through a graphics
    context whose physical pixel scale is `scale`, as on a display of that scale. */
juce::Image paintAt (juce::Component& component, float scale);

/** The number of pixels whose premultiplied ARGB values differ; images of different sizes
    differ everywhere. */
int differingPixels (const juce::Image& a, const juce::Image& b);

/** Expects a and b to hold the same pixels; when they do not, writes both into outputDir() as
    <name>-actual.png and <name>-expected.png. */
void expectSamePixels (const juce::Image& actual, const juce::Image& expected, const std::string& name);

/** True when every pixel of image is transparent black. */
bool isClear (const juce::Image& image);

/** image composited over an opaque colour, for pictures meant for people. */
juce::Image over (const juce::Image& image, juce::Colour background);
} // namespace vorlan::test
