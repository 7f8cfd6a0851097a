/*
 * Test helpers for pictures: writing PNGs into a shared output folder, painting a component at a
 * display scale, counting differing pixels, checking for an empty image and compositing over a
 * backdrop. expectSamePixels builds on differingPixels and, only on a mismatch, on writePng, which
 * in turn creates the folder through outputDir before each write.
 */
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vorlan::test
{
juce::File outputDir()
{
    const juce::File dir (VORLAN_TEST_OUTPUT_DIR);
    // Runs on every call, so the folder exists before each write; an existing folder is kept as it
    // is.
    dir.createDirectory();
    return dir;
}

juce::File writePng (const juce::Image& image, const std::string& name)
{
    const auto file = outputDir().getChildFile (juce::String (name) + ".png");
    // The stream would otherwise open an existing file at its end, so an older picture of the same
    // name is removed first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (stream.openedOk() && png.writeImageToStream (image, stream)) << file.getFullPathName();
    return file;
}

juce::Image paintAt (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt (static_cast<float> (component.getWidth()) * scale),
                       juce::roundToInt (static_cast<float> (component.getHeight()) * scale),
                       true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // Mismatched sizes count every pixel of both images, so 2x2 against 3x3 gives 4 + 9 = 13,
    // never zero.
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight() + b.getWidth() * b.getHeight();

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    const auto sameFormat = a.getFormat() == b.getFormat();
    int count = 0;
    for (int y = 0; y < da.height; ++y)
    {
        for (int x = 0; x < da.width; ++x)
        {
            // Same format compares the raw bytes of each pixel; different formats, such as ARGB
            // against RGB, compare through the colour each pixel reads as.
            const auto same = sameFormat ? std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), static_cast<std::size_t> (da.pixelStride)) == 0
                                         : da.getPixelColour (x, y) == db.getPixelColour (x, y);
            if (! same)
                ++count;
        }
    }
    return count;
}

void expectSamePixels (const juce::Image& actual, const juce::Image& expected, const std::string& name)
{
    const auto differing = differingPixels (actual, expected);
    EXPECT_EQ (differing, 0) << name << ": sizes " << actual.getWidth() << "x" << actual.getHeight() << " and "
                             << expected.getWidth() << "x" << expected.getHeight();
    // Pictures are written only on a mismatch, so passing runs leave no files behind.
    if (differing != 0)
    {
        writePng (actual, name + "-actual");
        writePng (expected, name + "-expected");
    }
}

bool isClear (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour (x, y).getARGB() != 0)
                return false;
    return true;
}

juce::Image over (const juce::Image& image, juce::Colour background)
{
    // The result is always ARGB at the image's size; the backdrop fills it and the image is drawn
    // on top at the origin.
    juce::Image result (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (result);
    g.fillAll (background);
    g.drawImageAt (image, 0, 0);
    return result;
}
} // namespace vorlan::test
