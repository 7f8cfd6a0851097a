#include "lookandfeel/EditorGeometry.h"
#include "support/Knob.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
using vorlan::test::KnobOnClock;

TEST (Pointer, FrameChoiceAndMix)
{
    struct Case { float position; int lower, upper; float lowerTurn, upperTurn, mix; bool drawsUpper; };
    const Case cases[] = {
        { 0.0f, 0, 1, 0.0f, -10.0f, 0.0f, false },
        { 1.0f, 26, 26, 0.0f, 0.0f, 0.0f, false },
        { 0.5f, 13, 14, 0.0f, -10.0f, 0.0f, false },
        { 5.0f / 260.0f, 0, 1, 5.0f, -5.0f, 0.5f, true },     // A = 55
        { 255.0f / 260.0f, 25, 26, 5.0f, -5.0f, 0.5f, true }, // A = 305
        { 0.01f / 260.0f, 0, 1, 0.01f, -9.99f, 0.001f, false },
        { 0.03f / 260.0f, 0, 1, 0.03f, -9.97f, 0.003f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const auto blend = vorlan::PointerCache::blendFor (c.position);
        EXPECT_EQ (blend.lower, c.lower);
        EXPECT_EQ (blend.upper, c.upper);
        EXPECT_NEAR (blend.lowerTurn, c.lowerTurn, 1.0e-3f);
        EXPECT_NEAR (blend.upperTurn, c.upperTurn, 1.0e-3f);
        EXPECT_NEAR (blend.mix, c.mix, 1.0e-4f);
        EXPECT_EQ (blend.drawsUpper, c.drawsUpper);
    }
}

TEST (Pointer, OffsetsPointAtTheirFramesAngles)
{
    // Each frame is placed along its own direction, which is not quite its nominal angle: the
    // filmstrip's slots were drawn for these directions (up to 0.41 degrees off at frame 18), so a
    // table tidied to round angles would set the pointer beside its slot. Clock degrees, to the
    // hundredth.
    constexpr std::array<double, 27> directions { 49.96, 60.10, 70.08, 80.04, 90.13, 100.08, 110.15, 120.13, 130.10,
                                                  140.15, 150.05, 160.11, 170.05, 179.99, 190.08, 199.94, 210.00, 219.85,
                                                  229.59, 239.61, 249.62, 259.69, 269.82, 279.79, 289.64, 299.72, 309.79 };
    ASSERT_EQ (vorlan::knob::kPointerOffsets.size(), directions.size());

    for (std::size_t f = 0; f < vorlan::knob::kPointerOffsets.size(); ++f)
    {
        const auto& o = vorlan::knob::kPointerOffsets[f];
        const auto clock = juce::radiansToDegrees (std::atan2 (o.x, -o.y));
        EXPECT_NEAR (clock < 0.0f ? clock + 360.0f : clock, 50.0f + 10.0f * static_cast<float> (f), 0.5f) << f;

        const auto exact = juce::radiansToDegrees (std::atan2 (static_cast<double> (o.x), -static_cast<double> (o.y)));
        EXPECT_NEAR (exact < 0.0 ? exact + 360.0 : exact, directions[f], 0.0051) << f;
    }
}

/** Clock angle (degrees) and distance of the alpha-weighted centre of image from (cx, cy). */
juce::Point<double> polarCentroid (const juce::Image& image, double cx, double cy)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0, sx = 0.0, sy = 0.0;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto a = static_cast<double> (data.getPixelColour (x, y).getAlpha());
            sum += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
        }

    const auto dx = sx / sum - cx;
    const auto dy = sy / sum - cy;
    const auto clock = juce::radiansToDegrees (std::atan2 (dx, -dy));
    return { clock < 0.0 ? clock + 360.0 : clock, std::hypot (dx, dy) };
}

TEST (Pointer, DrawnAtTheKnobsAngleOnItsRadius)
{
    KnobOnClock knob;
    knob.paint (0.5f); // builds the frames for a 258-pixel knob at 1x

    for (const auto position : { 0.0f, 5.0f / 260.0f, 0.3f, 0.5f, 0.77f, 1.0f })
    {
        juce::Image image (juce::Image::ARGB, 258, 258, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            knob.lookAndFeel.pointerCache().drawIndex (g, { 129.0f, 129.0f }, 1.0f, position, 1.0f);
        }
        const auto at = polarCentroid (image, 129.0, 129.0);
        EXPECT_NEAR (at.x, 50.0 + 260.0 * static_cast<double> (position), 1.5) << position;
        EXPECT_NEAR (at.y, 109.63, 3.0) << position;
    }
}

TEST (Pointer, LayerComposedOnlyWhenItsKeyChanges)
{
    KnobOnClock knob;
    auto& lf = knob.lookAndFeel;
    const juce::Rectangle<int> bounds { 0, 0, 258, 258 };

    knob.paint (0.3f, 2.0f);
    const auto key = lf.knobCaches().pointerKey;
    EXPECT_TRUE (key.startsWith ("0.30000|52|")) << key;
    EXPECT_FALSE (lf.pointerCache().willCompose (bounds, 0.3f, 2.0f));

    knob.now += 100.0;
    knob.paint (0.3f, 2.0f);
    EXPECT_EQ (lf.knobCaches().pointerKey, key);

    EXPECT_TRUE (lf.pointerCache().willCompose (bounds, 0.30002f, 2.0f));
    EXPECT_TRUE (lf.pointerCache().willCompose (bounds.translated (3, 0), 0.3f, 2.0f));
    knob.paint (0.30002f, 2.0f);
    EXPECT_TRUE (lf.knobCaches().pointerKey.startsWith ("0.30002|52|"));
    EXPECT_FALSE (lf.pointerCache().willCompose (bounds, 0.30002f, 2.0f));
}

TEST (Pointer, CachedPointerLandsWhereItIsDrawnDirectly)
{
    // The pointer lies on top of the knob, so wherever the frames drawn straight into a context
    // are nearly opaque, the knob's blit of its cached pointer square must show nearly the same
    // pixels: what lies under a pixel of alpha a can change it by at most 255 - a.
    for (const auto scale : { 1.0f, 2.0f })
    {
        KnobOnClock knob;
        knob.paint (0.5f, scale);

        for (const auto position : { 0.13f, 0.5f, 5.0f / 260.0f, 0.9f })
        {
            SCOPED_TRACE (juce::String (position) + " at " + juce::String (scale));
            knob.now += 100.0;
            const auto painted = knob.paint (position, scale);
            ASSERT_FALSE (knob.lookAndFeel.pointerCache().willCompose ({ 0, 0, 258, 258 }, position, scale));

            // A pointer drawn straight into the knob would match trivially: this one came from the
            // cached square, which holds this position.
            const auto key = knob.lookAndFeel.knobCaches().pointerKey;
            ASSERT_TRUE (key.startsWith (juce::String (static_cast<double> (position), 5) + "|")) << key;

            juce::Image direct (juce::Image::ARGB, painted.getWidth(), painted.getHeight(), true, juce::SoftwareImageType());
            {
                juce::Graphics g (direct);
                g.addTransform (juce::AffineTransform::scale (scale));
                knob.lookAndFeel.pointerCache().drawIndex (g, { 129.0f, 129.0f }, 258.0f / 258.3779f, position, scale);
            }

            int opaque = 0, mismatched = 0;
            for (int y = 0; y < direct.getHeight(); ++y)
                for (int x = 0; x < direct.getWidth(); ++x)
                {
                    const auto d = direct.getPixelAt (x, y);
                    if (d.getAlpha() < 200)
                        continue;

                    ++opaque;
                    const auto p = painted.getPixelAt (x, y);
                    const auto tolerance = 255 - d.getAlpha() + 2;
                    if (std::abs (p.getRed() - d.getRed()) > tolerance || std::abs (p.getGreen() - d.getGreen()) > tolerance
                        || std::abs (p.getBlue() - d.getBlue()) > tolerance)
                        ++mismatched;
                }

            EXPECT_GT (opaque, 20);
            EXPECT_EQ (mismatched, 0);
        }
    }
}
} // namespace
