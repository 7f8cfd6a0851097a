/*
 * Tests for the pixel helpers and for the glow that VorlanLookAndFeel::glowing draws.
 * softenAlpha's three-box blur is checked in four ways: the box widths it picks for each sigma,
 * the inputs it leaves alone, a worked all-white example, and a plain reference blur written here.
 * bloomMask is checked as a screen blend of two softened copies of the mask, and glowing is
 * compared with the same layers composed by hand. The helpers turn seeded random byte planes into
 * single-channel images and read images back one byte per pixel, so expected and actual results
 * compare as plain vectors.
 */
#include "measure/Lettering.h"
#include "art/Art.h"
#include "lookandfeel/Bloom.h"
#include "lookandfeel/VorlanLookAndFeel.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
using vorlan::VorlanLookAndFeel;
using Plane = std::vector<std::uint8_t>;

// Turns a non-negative int index or size into size_t so vectors can be indexed without sign
// warnings; nothing checks that the value is non-negative.
std::size_t at (int i)
{
    return static_cast<std::size_t> (i);
}

// A fixed seed gives the same plane on every run, so a failing pixel index can be reproduced.
Plane randomPlane (int width, int height, juce::int64 seed)
{
    juce::Random random (seed);
    Plane plane (at (width * height));
    for (auto& p : plane)
        p = static_cast<std::uint8_t> (random.nextInt (256));
    return plane;
}

juce::Image singleChannel (const Plane& plane, int width, int height)
{
    // The image is created cleared and with the software image type, so BitmapData can write each
    // byte directly in row order.
    juce::Image image (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *data.getPixelPointer (x, y) = plane[at (y * width + x)];
    return image;
}

/** Byte `channel` of every pixel, row by row. */
Plane bytesOf (const juce::Image& image, int channel = 0)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    Plane plane;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            plane.push_back (data.getPixelPointer (x, y)[channel]);
    return plane;
}

/** The blur written plainly: for each of the three boxes, every output the rounded 16.16 mean of
    the box's window, pixels outside the image counting as zero; rows first, then columns. */
Plane referenceBlur (Plane plane, int width, int height, float sigma)
{
    for (const auto box : vorlan::pixels::boxWidths (sigma))
    {
        // A width of 1 only averages a pixel with itself, so the reference skips it just as the
        // blur under test is expected to.
        if (box < 3)
            continue;
        // The half-window, for example 2 for a box of 5.
        const auto r = (box - 1) / 2;
        // Truncated 16.16 reciprocal, for example 65536 / 3 = 21845. The sum is at most 255 × box,
        // so sum × factor stays below about 255 × 65536 and fits in 32 bits.
        const auto factor = 65536u / static_cast<std::uint32_t> (box);
        const auto pass = [&] (const Plane& in, bool across)
        {
            Plane out (in.size());
            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    std::uint32_t sum = 0;
                    for (int k = -r; k <= r; ++k)
                    {
                        const auto sx = across ? x + k : x;
                        const auto sy = across ? y : y + k;
                        // Pixels outside the image add nothing, but the divisor stays at box. This
                        // is what fades the edges: in a row of 255s an edge pixel sums 510, and
                        // 510 × 21845 + 32768 shifted right by 16 gives 170.
                        if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                            sum += in[at (sy * width + sx)];
                    }
                    out[at (y * width + x)] = static_cast<std::uint8_t> ((sum * factor + 32768u) >> 16);
                }
            }
            return out;
        };
        // The horizontal pass runs first and its output feeds the vertical pass, so corners are
        // faded twice.
        plane = pass (pass (plane, true), false);
    }
    return plane;
}

} // namespace

//==============================================================================
TEST (SoftenAlpha, BoxWidthsApproximateTheGaussian)
{
    struct Case
    {
        float sigma;
        std::array<int, 3> widths;
    };
    // Gives sigma = sqrt(4r / 3) for a box radius r. For example, r = 9 gives sqrt(12) ≈ 3.464 and
    // r = 3 gives 2, the two sigmas the bloom test below uses.
    const auto forRadius = [] (int radius) { return std::sqrt (static_cast<float> (radius) * 4.0f / 3.0f); };
    const std::array<Case, 8> cases { {
        { 0.5f, { 1, 1, 1 } },
        { 0.8f, { 1, 1, 3 } },
        { 1.2f, { 1, 3, 3 } },
        { 1.3f, { 3, 3, 3 } },
        { forRadius (1), { 1, 3, 3 } },
        { forRadius (2), { 3, 3, 5 } },
        { forRadius (3), { 3, 3, 5 } },
        { forRadius (9), { 7, 7, 7 } },
    } };

    for (const auto& c : cases)
        EXPECT_EQ (vorlan::pixels::boxWidths (c.sigma), c.widths) << "sigma " << c.sigma;
}

TEST (SoftenAlpha, LeavesTinyImagesNullImagesAndTinySigmasAlone)
{
    // A default-constructed image is null; softening it must not allocate anything.
    juce::Image null;
    vorlan::pixels::softenAlpha (null, 3.0f);
    EXPECT_TRUE (null.isNull());

    struct Case
    {
        int width, height;
        float sigma;
    };
    // Sigmas 0.3 and 0.5 give boxes of width 1 only, and each other size is under 3 pixels on one
    // side. The test expects every one of these to come back byte for byte unchanged.
    for (const auto& c : { Case { 9, 9, 0.3f }, Case { 9, 9, 0.5f }, Case { 2, 9, 3.0f }, Case { 9, 2, 3.0f }, Case { 1, 1, 3.0f } })
    {
        const auto plane = randomPlane (c.width, c.height, 7);
        auto image = singleChannel (plane, c.width, c.height);
        vorlan::pixels::softenAlpha (image, c.sigma);
        EXPECT_EQ (bytesOf (image), plane) << c.width << "x" << c.height << " sigma " << c.sigma;
    }
}

TEST (SoftenAlpha, OneThreeWideBoxFadesAnAllWhiteImageAtItsEdges)
{
    // Outside the image counts as zero while the divisor stays 3:
    //   255 255 255 255 255        113 170 170 170 113
    //   255 255 255 255 255   ->   170 255 255 255 170
    //   255 255 255 255 255        170 255 255 255 170
    //   255 255 255 255 255        113 170 170 170 113
    auto image = singleChannel (Plane (20, 255), 5, 4);
    // With only the final box wide, each side pass averages over 3. A corner goes from 255 to 170
    // after the row pass, then (170 + 170 + 0) × 21845 + 32768, shifted right by 16, gives 113.
    vorlan::pixels::softenAlpha (image, 0.8f); // widths 1, 1, 3
    const Plane expected { 113, 170, 170, 170, 113,
                           170, 255, 255, 255, 170,
                           170, 255, 255, 255, 170,
                           113, 170, 170, 170, 113 };
    EXPECT_EQ (bytesOf (image), expected);
}

TEST (SoftenAlpha, MatchesAPlainReferenceAndTouchesOnlyByteZero)
{
    struct Size
    {
        int width, height;
    };
    // 3×3 is the smallest size that is still blurred; 4×31 and 40×5 cover images much taller or
    // much wider than the box.
    for (const auto size : { Size { 13, 9 }, Size { 3, 3 }, Size { 4, 31 }, Size { 40, 5 } })
    {
        // 3.4641 is about sqrt(12), the sigma that gives three boxes of width 7. 9.0 gives boxes
        // wider than some of these images.
        for (const auto sigma : { 0.8f, 1.2f, 2.0f, 3.4641f, 5.0f, 9.0f })
        {
            SCOPED_TRACE (std::to_string (size.width) + "x" + std::to_string (size.height) + " sigma " + std::to_string (sigma));
            // The seed depends on the size, so each size gets a different plane. The plane is
            // shared by every sigma of that size.
            const auto plane = randomPlane (size.width, size.height, size.width * 31 + size.height);
            const auto expected = referenceBlur (plane, size.width, size.height, sigma);

            auto alone = singleChannel (plane, size.width, size.height);
            vorlan::pixels::softenAlpha (alone, sigma);
            EXPECT_EQ (bytesOf (alone), expected);

            // In an ARGB image only byte 0 of each pixel is read and written.
            juce::Image argb (juce::Image::ARGB, size.width, size.height, true, juce::SoftwareImageType());
            {
                const juce::Image::BitmapData data (argb, juce::Image::BitmapData::writeOnly);
                // The other three bytes use their own fixed seed, so they are unrelated to byte 0
                // and a stray write to them shows up.
                juce::Random random (99);
                for (int y = 0; y < size.height; ++y)
                {
                    for (int x = 0; x < size.width; ++x)
                    {
                        auto* p = data.getPixelPointer (x, y);
                        p[0] = plane[at (y * size.width + x)];
                        for (int c = 1; c < 4; ++c)
                            p[c] = static_cast<std::uint8_t> (random.nextInt (256));
                    }
                }
            }
            // Copies bytes 1 to 3 before blurring so they can be compared afterwards.
            const std::array<Plane, 3> others { bytesOf (argb, 1), bytesOf (argb, 2), bytesOf (argb, 3) };
            vorlan::pixels::softenAlpha (argb, sigma);
            EXPECT_EQ (bytesOf (argb, 0), expected);
            for (int c = 1; c < 4; ++c)
                EXPECT_EQ (bytesOf (argb, c), others[at (c - 1)]) << "byte " << c;
        }
    }
}

//==============================================================================
TEST (BloomMask, IsASingleChannelScreenBlendOfTwoBlurs)
{
    // Interior of a large white mask, where both blurs stay at 255: 1 - (1 - w)² (1 - c).
    struct Case
    {
        // Scales both gains. The expected values below treat strength × gain as each blurred
        // layer's level.
        float strength;
        int wideRadius, coreRadius;
        float wideGain, coreGain;
        int interior;
    };
    const std::array<Case, 4> cases { {
        { 1.0f, 9, 3, 0.55f, 0.85f, 247 }, // lit text: 1 - 0.45 x 0.45 x 0.15 = 0.969625
        { 0.45f, 3, 1, 0.42f, 0.7f, 140 }, // a caption line: 1 - 0.811² x 0.685
        { 0.0f, 9, 3, 0.55f, 0.85f, 0 },
        { 2.0f, 2, 1, 0.5f, 0.5f, 255 },   // levels of 1: full light
    } };

    // At 60×60 the centre pixel (30, 30) is far enough from the edges that blurs of radius 9 and 3
    // keep it at 255.
    juce::Image white (juce::Image::ARGB, 60, 60, true, juce::SoftwareImageType());
    white.clear (white.getBounds(), juce::Colours::white);
    for (const auto& c : cases)
    {
        const auto bloom = vorlan::pixels::bloomMask (white, c.strength, c.wideRadius, c.coreRadius, c.wideGain, c.coreGain);
        ASSERT_EQ (bloom.getFormat(), juce::Image::SingleChannel);
        ASSERT_EQ (bloom.getBounds(), white.getBounds());
        EXPECT_EQ (bytesOf (bloom)[at (30 * 60 + 30)], c.interior) << "strength " << c.strength;
    }

    // Pixel by pixel on a text mask: the blend of the two blurred layers.
    const auto mask = vorlan::measure::textMask ("+4.5", vorlan::Art::brandFont (30.0f), 90, 40);
    auto wide = mask.convertedToFormat (juce::Image::SingleChannel);
    auto core = wide.createCopy();
    vorlan::pixels::softenAlpha (wide, std::sqrt (12.0f));
    vorlan::pixels::softenAlpha (core, 2.0f);
    const auto a = bytesOf (wide), b = bytesOf (core);
    const auto bloom = bytesOf (vorlan::pixels::bloomMask (mask, 1.0f, 9, 3, 0.55f, 0.85f));
    ASSERT_EQ (bloom.size(), a.size());
    for (std::size_t i = 0; i < bloom.size(); ++i)
    {
        const auto w = static_cast<double> (a[i]) * 0.55 / 255.0, k = static_cast<double> (b[i]) * 0.85 / 255.0;
        // The wide layer is counted twice in the product and the core once. A tolerance of 0.51
        // allows just the half level of rounding to a byte.
        EXPECT_NEAR (bloom[i], 255.0 * (1.0 - (1.0 - w) * (1.0 - w) * (1.0 - k)), 0.51) << "pixel " << i;
    }
}

TEST (BloomMask, AnEmptyMaskGivesNoLightAndTheMaskIsNeverChanged)
{
    const juce::Image empty (juce::Image::ARGB, 20, 10, true, juce::SoftwareImageType());
    const auto dark = vorlan::pixels::bloomMask (empty, 1.0f, 9, 3, 0.55f, 0.85f);
    EXPECT_EQ (dark.getBounds(), empty.getBounds());
    // 20 × 10 = 200 zero bytes: a single-channel image of the same size with no light.
    EXPECT_EQ (bytesOf (dark), Plane (200, 0));

    // Neither an ARGB nor a single-channel mask is blurred in place.
    const auto argb = vorlan::measure::textMask ("GLIDE", vorlan::Art::brandFont (14.0f), 60, 20);
    const auto alpha = argb.convertedToFormat (juce::Image::SingleChannel);
    for (const auto& mask : { argb, alpha })
    {
        const auto before = mask.createCopy();
        const auto bloom = vorlan::pixels::bloomMask (mask, 1.0f, 9, 3, 0.55f, 0.85f);
        // Different pixel data shows the result is a separate image, not the mask blurred in
        // place.
        EXPECT_NE (bloom.getPixelData(), mask.getPixelData());
        vorlan::test::expectSamePixels (mask, before, "bloom-mask-unchanged");
    }
}

//==============================================================================
TEST (Glowing, AnEmptyAreaDrawsNothing)
{
    // Zero width, zero height and negative width must all leave the canvas fully transparent.
    for (const auto area : { juce::Rectangle<int> (5, 5, 0, 20), juce::Rectangle<int> (5, 5, 20, 0), juce::Rectangle<int> (5, 5, -4, 20) })
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        VorlanLookAndFeel::glowing (g, "+1.0", vorlan::Art::brandFont (20.0f), area);
        EXPECT_TRUE (vorlan::test::isClear (image)) << area.toString();
    }
}

TEST (Glowing, BloomThenShadowOneBelowThenFaceAllFittedAlike)
{
    // Composed by hand: the bloom of the text's mask in the glow colour, the text one pixel lower
    // in translucent dark brown, the text in the lit colour. A narrow area squeezes the text the
    // same way in all three.
    struct Case
    {
        const char* name;
        juce::Rectangle<int> area;
        float scale;
    };
    const std::array<Case, 3> cases { {
        { "glowing-wide", { 10, 6, 160, 60 }, 1.0f },
        { "glowing-narrow", { 10, 6, 50, 60 }, 1.0f },
        { "glowing-2x", { 10, 6, 160, 60 }, 2.0f },
    } };
    const juce::String text ("+12.0");
    const auto font = vorlan::Art::brandFont (40.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The canvas is 180×80 in logical units, scaled so that the 2× case draws into 360×160
        // pixels.
        const auto w = juce::roundToInt (180.0f * c.scale), h = juce::roundToInt (80.0f * c.scale);
        juce::Image actual (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (actual);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            VorlanLookAndFeel::glowing (g, text, font, c.area);
        }

        juce::Image expected (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            // The bloom is built at the area's logical size and placed at the area's origin, so
            // the graphics transform scales it together with the text.
            const auto bloom = vorlan::pixels::bloomMask (vorlan::measure::textMask (text, font, c.area.getWidth(), c.area.getHeight()), 1.0f, 9, 3, 0.55f, 0.85f);
            g.setColour (vorlan::colours::glow);
            g.drawImageTransformed (bloom, juce::AffineTransform::translation (c.area.getPosition().toFloat()), true);
            g.setFont (font);
            g.setColour (juce::Colour (0xb25c3406));
            // Drawn before the face, so the face covers the shadow wherever the two overlap.
            g.drawFittedText (text, c.area.translated (0, 1), juce::Justification::centred, 1);
            g.setColour (vorlan::colours::litText);
            g.drawFittedText (text, c.area, juce::Justification::centred, 1);
        }
        vorlan::test::expectSamePixels (actual, expected, c.name);

        // Light only inside the area, and in the row the shadow adds below it.
        const auto lit = (c.area.withHeight (c.area.getHeight() + 1).toFloat() * c.scale).getSmallestIntegerContainer();
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                if (! lit.contains (x, y))
                {
                    ASSERT_EQ (actual.getPixelAt (x, y).getAlpha(), 0) << "at " << x << ", " << y;
                }
            }
        }
    }
}

TEST (Glowing, LightsTheSpaceAroundTheLettersInTheGlowColour)
{
    const juce::Rectangle<int> area (0, 0, 160, 60);
    const auto font = vorlan::Art::brandFont (40.0f);
    // One extra row holds the shadow drawn below the last row of the area.
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight() + 1, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        VorlanLookAndFeel::glowing (g, "-7.5", font, area);
    }
    const auto letters = vorlan::measure::textMask ("-7.5", font, area.getWidth(), area.getHeight());

    // Pixels that are neither letter nor shadow (the letter one row up) hold only bloom.
    int glowPixels = 0;
    // Starts at row 1 because each pixel also checks the letter mask one row up.
    for (int y = 1; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Skips letter pixels, shadow pixels and faint pixels under alpha 40, so only clearly
            // lit bloom is hue-checked.
            if (letters.getPixelAt (x, y).getAlpha() > 0 || letters.getPixelAt (x, y - 1).getAlpha() > 0 || c.getAlpha() < 40)
                continue;
            ++glowPixels;
            EXPECT_NEAR (c.getHue(), vorlan::colours::glow.getHue(), 0.02f) << "at " << x << ", " << y;
        }
    }
    // Requires more than 100 checked pixels, so the hue check cannot pass by testing nothing.
    EXPECT_GT (glowPixels, 100);
}
