/*
 * Turns a logical size into whole physical pixels, and copies a software ARGB canvas into a
 * display image of the native image type. The display is recreated only when it is null or differs
 * in size or format, so later uploads write into the same native image.
 */
#include "lookandfeel/Canvas.h"

#include <algorithm>
#include <cstring>

namespace vorlan
{
juce::Rectangle<int> physicalSize (int width, int height, float pixelScale) noexcept
{
    return { std::max (1, juce::roundToInt (static_cast<float> (width) * pixelScale)),
             std::max (1, juce::roundToInt (static_cast<float> (height) * pixelScale)) };
}

void uploadCanvas (const juce::Image& canvas, juce::Image& display)
{
    if (canvas.isNull())
        return;

    if (display.isNull() || display.getBounds() != canvas.getBounds() || display.getFormat() != juce::Image::ARGB)
        display = juce::Image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::NativeImageType());

    jassert (canvas.getFormat() == juce::Image::ARGB);
    const juce::Image::BitmapData from (canvas, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (display, juce::Image::BitmapData::writeOnly);
    const auto pixelBytes = sizeof (juce::PixelARGB);

    for (int y = 0; y < from.height; ++y)
    {
        // Rows of tightly packed pixels are copied whole; any other pixel stride on either side
        // falls back to one copy per pixel.
        if (from.pixelStride == static_cast<int> (pixelBytes) && to.pixelStride == static_cast<int> (pixelBytes))
        {
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), static_cast<std::size_t> (from.width) * pixelBytes);
            continue;
        }

        for (int x = 0; x < from.width; ++x)
            std::memcpy (to.getPixelPointer (x, y), from.getPixelPointer (x, y), pixelBytes);
    }
}
} // namespace vorlan
