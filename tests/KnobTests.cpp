#include "art/Art.h"
#include "lookandfeel/EditorGeometry.h"
#include "lookandfeel/Resampler.h"
#include "support/Gradients.h"
#include "support/Knob.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using vorlan::test::KnobOnClock;
using Rebuild = vorlan::KnobLayers::Rebuild;

const juce::Rectangle<int> kKnob { 0, 0, 258, 258 };

TEST (KnobSteps, PositionsReadAsSignedSteps)
{
    struct Case { float position; int steps; };
    const Case cases[] = { { 0.5f, 0 }, { 0.5f + 1.0f / 480.0f, 1 }, { 0.5f - 1.0f / 480.0f, -1 },
                           { 0.75f, 120 }, { 0.0f, -240 }, { 1.0f, 240 },
                           // A host's NaN shift reaches drawing as a NaN position: the middle.
                           { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 0 },
                           { -std::numeric_limits<float>::infinity(), 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (vorlan::knob::stepsFor (c.position), c.steps) << c.position;
}

TEST (KnobLayers, APositionThatIsNotANumberIsDrawnAsTheMiddle)
{
    const auto middleBlend = vorlan::PointerCache::blendFor (0.5f);
    for (const auto scale : { 1.0f, 2.0f })
    {
        KnobOnClock middle;
        const auto expected = middle.paint (0.5f, scale);

        for (const auto position : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (testing::Message() << position << " at scale " << scale);
            const auto blend = vorlan::PointerCache::blendFor (position);
            EXPECT_EQ (blend.lower, middleBlend.lower);
            EXPECT_EQ (blend.upper, middleBlend.upper);
            EXPECT_EQ (blend.mix, middleBlend.mix);

            KnobOnClock knob;
            const juce::Rectangle<int> box { 0, 0, 258, 258 };
            EXPECT_EQ (knob.lookAndFeel.knobLayers().nextRebuild (box, position, scale), Rebuild::baseAndRing);
            vorlan::test::expectSamePixels (knob.paint (position, scale), expected, "knob-not-a-number");
            EXPECT_EQ (knob.lookAndFeel.knobLayers().nextRebuild (box, 0.5f, scale), Rebuild::nothing) << "cached as the middle";
        }
    }
}

TEST (KnobSteps, GlowCountIsTenthsRoundedHalfUpAtLeastOne)
{
    struct Case { int steps, glows; };
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 14, 1 }, { 15, 2 }, { 24, 2 }, { 25, 3 }, { 234, 23 }, { 235, 24 },
                           { 240, 24 }, { 400, 24 }, { -1, -1 }, { -14, -1 }, { -15, -2 }, { -235, -24 }, { -400, -24 } };

    for (const auto& c : cases)
        EXPECT_EQ (vorlan::knob::glowCountFor (c.steps), c.glows) << c.steps;
}

TEST (KnobLayers, KeysListGlowsPositionSizeRingAndScale)
{
    struct Case { float position; float scale; int side; const char* base; const char* ring; };
    const Case cases[] = {
        { 0.5f, 2.0f, 258, "0|258x258|495|2.000", "0.5000|258x258|495|2.000" },
        { 1.0f, 1.0f, 258, "24|258x258|248|1.000", "1.0000|258x258|248|1.000" },
        { 0.0f, 1.0f, 258, "-24|258x258|248|1.000", "0.0000|258x258|248|1.000" },
        { 0.52f, 1.5f, 200, "1|200x200|288|1.500", "0.5200|200x200|288|1.500" },
    };

    for (const auto& c : cases)
    {
        KnobOnClock knob;
        knob.paint (c.position, c.scale, c.side);
        const auto caches = knob.lookAndFeel.knobCaches();
        EXPECT_EQ (caches.baseKey, c.base);
        EXPECT_EQ (caches.ringKey, c.ring);
    }
}

TEST (KnobLayers, UnchangedPaintRebuildsNothingAndDrawsTheSame)
{
    KnobOnClock knob;
    EXPECT_EQ (knob.lookAndFeel.knobLayers().nextRebuild (kKnob, 0.3f, 1.0f), Rebuild::baseAndRing);
    const auto first = knob.paint (0.3f);

    knob.now += 100.0;
    EXPECT_EQ (knob.lookAndFeel.knobLayers().nextRebuild (kKnob, 0.3f, 1.0f), Rebuild::nothing);
    const auto second = knob.paint (0.3f);

    EXPECT_FALSE (knob.lookAndFeel.repaintPending);
    EXPECT_FALSE (vorlan::test::isClear (first));
    vorlan::test::expectSamePixels (second, first, "knob-unchanged");
}

TEST (KnobLayers, ThrottleDefersRebuildsUntil16msAfterTheLast)
{
    KnobOnClock knob;
    auto& lf = knob.lookAndFeel;
    knob.paint (0.5f);
    const auto builtKey = lf.knobCaches().ringKey;

    // A small turn within the same glow count redraws only the ring layer, once the throttle allows.
    knob.now = 1010.0;
    EXPECT_EQ (lf.knobLayers().nextRebuild (kKnob, 0.501f, 1.0f), Rebuild::deferred);
    knob.paint (0.501f);
    EXPECT_TRUE (lf.repaintPending);
    EXPECT_EQ (lf.knobCaches().ringKey, builtKey);

    knob.now = 1015.9;
    knob.paint (0.501f);
    EXPECT_TRUE (lf.repaintPending);

    knob.now = 1016.0;
    EXPECT_EQ (lf.knobLayers().nextRebuild (kKnob, 0.501f, 1.0f), Rebuild::ring);
    knob.paint (0.501f);
    EXPECT_FALSE (lf.repaintPending);
    EXPECT_TRUE (lf.knobCaches().ringKey.startsWith ("0.5010|"));
    EXPECT_TRUE (lf.knobCaches().baseKey.startsWith ("0|"));

    // A new glow count redraws both layers.
    knob.now = 1032.0;
    EXPECT_EQ (lf.knobLayers().nextRebuild (kKnob, 0.6f, 1.0f), Rebuild::baseAndRing);
    knob.paint (0.6f);
    EXPECT_TRUE (lf.knobCaches().baseKey.startsWith ("5|"));
}

TEST (KnobLayers, ASizeOrScaleChangeIsNeverDeferred)
{
    // Within 16 ms of a rebuild, a turn waits; a new display scale or size does not, or the old
    // layers would be drawn at the wrong size.
    KnobOnClock knob;
    auto& lf = knob.lookAndFeel;
    knob.paint (0.5f, 1.0f);
    knob.now += 5.0;
    EXPECT_EQ (lf.knobLayers().nextRebuild (kKnob, 0.501f, 1.0f), Rebuild::deferred);
    EXPECT_EQ (lf.knobLayers().nextRebuild (kKnob, 0.5f, 2.0f), Rebuild::baseAndRing);
    EXPECT_EQ (lf.knobLayers().nextRebuild (kKnob.withSizeKeepingCentre (kKnob.getWidth() + 20, kKnob.getHeight() + 20), 0.5f, 1.0f), Rebuild::baseAndRing);
    knob.paint (0.5f, 2.0f);
    EXPECT_FALSE (lf.repaintPending);
    EXPECT_TRUE (lf.knobCaches().ringKey.endsWith ("|2.000"));
}

TEST (KnobLayers, ScaleChangeRebuildsEveryCacheAtTheNewResolution)
{
    struct Case { float scale; int ringPx, frameSide, pad; };
    const Case cases[] = { { 1.0f, 248, 16, 31 }, { 2.0f, 495, 31, 52 }, { 1.0f, 248, 16, 31 } };

    KnobOnClock knob;
    for (const auto& c : cases)
    {
        knob.now += 20.0;
        knob.paint (0.4f, c.scale);
        const auto caches = knob.lookAndFeel.knobCaches();
        const auto sizeKey = "258x258|" + juce::String (c.ringPx) + "|" + juce::String (static_cast<double> (c.scale), 3);

        EXPECT_EQ (caches.ringPx, c.ringPx);
        EXPECT_EQ (caches.frames, 27);
        EXPECT_EQ (caches.frameSize, juce::Rectangle<int> (0, 0, c.frameSide, c.frameSide));
        EXPECT_EQ (caches.pointerPad, c.pad);
        EXPECT_TRUE (caches.baseKey.endsWith (sizeKey)) << caches.baseKey;
        EXPECT_TRUE (caches.ringKey.endsWith (sizeKey)) << caches.ringKey;
        EXPECT_TRUE (caches.pointerKey.contains ("|" + juce::String (c.pad) + "|")) << caches.pointerKey;
        EXPECT_FALSE (knob.lookAndFeel.repaintPending);
    }
}

TEST (KnobLayers, EmptyKnobDrawsAndChangesNothing)
{
    KnobOnClock knob;
    knob.lookAndFeel.sparks().level = 1.0f;

    for (const auto& size : { juce::Point<int> (0, 258), juce::Point<int> (258, 0), juce::Point<int> (-5, 40) })
    {
        juce::Image image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        knob.lookAndFeel.drawRotarySlider (g, 0, 0, size.x, size.y, 0.7f, 0.0f, 0.0f, knob.slider);
        knob.now += 100.0;

        EXPECT_TRUE (vorlan::test::isClear (image));
        const auto caches = knob.lookAndFeel.knobCaches();
        EXPECT_EQ (caches.ringPx, 0);
        EXPECT_TRUE (caches.baseKey.isEmpty() && caches.ringKey.isEmpty() && caches.pointerKey.isEmpty());
        EXPECT_EQ (caches.sparkClockMs, 0.0);
        EXPECT_TRUE (knob.lookAndFeel.sparks().live.isEmpty());
    }
}

/** The logical point at the given clock angle (degrees clockwise from 12 o'clock) and distance in
    design units from the centre of a knob `side` pixels square drawn at the origin. */
juce::Point<double> onKnob (int side, double clockDegrees, double designUnits)
{
    const auto u = side / 258.3779;
    const auto c = juce::degreesToRadians (clockDegrees);
    return { side / 2.0 + designUnits * u * std::sin (c), side / 2.0 - designUnits * u * std::cos (c) };
}

TEST (KnobLayers, TrailRunsFromTheMiddleTowardsTheKnobEachGlowBrighterThanTheLast)
{
    // One glow per half semitone on a circle of 80.1237 units, a glow every 260/47 degrees from
    // just right of 6 o'clock (179.85) towards the pointer: clockwise for a rise, anticlockwise for
    // a fall. The glow at the middle end has alpha 0.045, the one at the knob's end 0.12, rising
    // with the square of the way along; each is a disc of 15.4084 units fading to nothing.
    // Sampled at each glow's centre, at the places the trail would reach if it were longer, and at
    // the mirrored places on the other side, where nothing may show.
    constexpr int side = 258;
    struct Case { int steps, glows; };
    const Case cases[] = { { 1, 1 }, { -1, -1 }, { 15, 2 }, { 50, 5 }, { -50, -5 }, { 240, 24 }, { -240, -24 } };

    for (const auto scale : { 1.0f, 2.0f })
    {
        KnobOnClock knob;
        const auto still = knob.paint (0.5f, scale);
        const auto s = static_cast<double> (scale);
        const auto glowRadius = 15.4084 * side / 258.3779;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.steps << " steps at scale " << scale);
            knob.now += 100.0;
            const auto painted = knob.paint (0.5f + static_cast<float> (c.steps) / 480.0f, scale);
            ASSERT_TRUE (knob.lookAndFeel.knobCaches().baseKey.startsWith (juce::String (c.glows) + "|"));

            const auto n = std::abs (c.glows);
            const auto way = c.glows > 0 ? 1.0 : -1.0;
            std::vector<std::pair<juce::Point<double>, double>> glows; // centre and alpha
            for (int i = 0; i < n; ++i)
            {
                const auto along = n > 1 ? static_cast<double> (i) / (n - 1) : 0.0;
                glows.emplace_back (onKnob (side, 179.85 + way * i * 260.0 / 47.0, 80.1237), 0.045 + 0.075 * along * along);
            }

            for (const auto direction : { way, -way })
                for (int i = 0; i < n + 4; ++i)
                {
                    const auto point = onKnob (side, 179.85 + direction * i * 260.0 / 47.0, 80.1237) * s;
                    const auto px = static_cast<int> (std::floor (point.x));
                    const auto py = static_cast<int> (std::floor (point.y));
                    const juce::Point<double> centre { (px + 0.5) / s, (py + 0.5) / s };

                    std::vector<vorlan::test::Layer> layers;
                    for (const auto& [q, alpha] : glows)
                    {
                        const auto t = centre.getDistanceFrom (q) / glowRadius;
                        if (t < 1.0)
                            layers.push_back (vorlan::test::Layer::gradient ({ { 0.0, vorlan::colours::glow.withAlpha (static_cast<float> (alpha)) },
                                                                               { 1.0, vorlan::colours::glow.withAlpha (0.0f) } },
                                                                             t, vorlan::test::tableSlack (glowRadius * s)));
                    }

                    const auto expected = vorlan::test::layeredRange (layers, vorlan::test::Premultiplied::at (still, px, py));
                    const auto actual = vorlan::test::Premultiplied::at (painted, px, py);
                    EXPECT_TRUE (vorlan::test::inRange (actual, expected, vorlan::test::truncationFor (layers.size()), 2.0))
                        << (direction == way ? "along" : "against") << " the trail, place " << i << ": " << actual
                        << " not within " << expected.first << " .. " << expected.second;
                }
        }
    }
}

TEST (KnobLayers, ActiveRingTurnsClockwiseWithTheKnob)
{
    // Where the brass ring is opaque the knob shows the ring layer alone: the still ring with the
    // translucent finish over it, turned about the centre by 260 degrees times (position - 0.5),
    // clockwise on screen for a rise. Compared away from the pointer, against the same finish
    // turned the right way and the wrong way.
    constexpr int side = 258;
    for (const auto scale : { 1.0f, 2.0f })
    {
        for (const auto position : { 0.0f, 0.6f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "position " << position << " at scale " << scale);
            KnobOnClock knob;
            const auto painted = knob.paint (position, scale);
            const auto ringPx = knob.lookAndFeel.knobCaches().ringPx;
            const auto ringBg = juce::NativeImageType().convert (vorlan::pixels::resample (vorlan::Art::ringBg(), ringPx, ringPx));
            const auto finish = juce::NativeImageType().convert (vorlan::pixels::resample (vorlan::Art::ringActive(), ringPx, ringPx));

            const auto ringTurnedBy = [&] (float degrees)
            {
                juce::Image ring (juce::Image::ARGB, painted.getWidth(), painted.getHeight(), true, juce::SoftwareImageType());
                juce::Graphics g (ring);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                const auto u = static_cast<float> (side) / 258.3779f;
                const auto c = static_cast<float> (side) / 2.0f;
                const auto place = juce::AffineTransform::scale (1.0f / scale).translated (c - 124.0528f * u, c - 124.0528f * u);
                g.drawImageTransformed (ringBg, place);
                g.drawImageTransformed (finish, place.followedBy (juce::AffineTransform::rotation (juce::degreesToRadians (degrees), c, c)));
                return ring;
            };

            const auto turn = (position - 0.5f) * 260.0f;
            const auto right = ringTurnedBy (turn);
            const auto wrong = ringTurnedBy (-turn);
            const auto pointerClock = 50.0 + 260.0 * static_cast<double> (position);
            const auto s = static_cast<double> (scale);

            int compared = 0, unlikeRight = 0, unlikeWrong = 0;
            const auto differs = [] (juce::Colour a, juce::Colour b)
            {
                return std::abs (a.getRed() - b.getRed()) > 1 || std::abs (a.getGreen() - b.getGreen()) > 1
                    || std::abs (a.getBlue() - b.getBlue()) > 1;
            };
            for (int y = 0; y < painted.getHeight(); ++y)
                for (int x = 0; x < painted.getWidth(); ++x)
                {
                    if (right.getPixelAt (x, y).getAlpha() != 255)
                        continue;

                    const auto dx = (x + 0.5) / s - side / 2.0, dy = (y + 0.5) / s - side / 2.0;
                    const auto clock = juce::radiansToDegrees (std::atan2 (dx, -dy));
                    if (std::abs (std::remainder (clock - pointerClock, 360.0)) < 20.0)
                        continue;

                    ++compared;
                    const auto p = painted.getPixelAt (x, y);
                    unlikeRight += differs (p, right.getPixelAt (x, y)) ? 1 : 0;
                    unlikeWrong += differs (p, wrong.getPixelAt (x, y)) ? 1 : 0;
                }

            EXPECT_GT (compared, 10000.0 * s * s);
            EXPECT_EQ (unlikeRight, 0);
            EXPECT_GT (unlikeWrong, compared / 5) << "the finish turned the wrong way looks too alike to tell";
        }
    }
}

TEST (KnobLayers, LensSitsOnWholePhysicalPixels)
{
    // The lens art, resampled once to its size in physical pixels, is drawn pixel for pixel with its
    // top-left corner at the nearest whole pixel, however the knob's size and the display scale
    // place its edge. Drawn half a pixel off it would be resampled again and blurred.
    struct Case { int side; float scale; };
    for (const auto& c : { Case { 257, 1.0f }, Case { 260, 2.0f }, Case { 258, 1.5f }, Case { 290, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.side << " at scale " << c.scale);
        KnobOnClock knob;
        const auto painted = knob.paint (0.5f, c.scale, c.side);

        const auto ringPx = knob.lookAndFeel.knobCaches().ringPx;
        const auto lensPx = std::max (1, juce::roundToInt (static_cast<float> (ringPx) * 0.8197751f));
        const auto lens = vorlan::pixels::resample (vorlan::Art::lens(), lensPx, lensPx);
        const auto u = static_cast<double> (c.side) / 258.3779;
        const auto s = static_cast<double> (c.scale);
        const auto edge = (c.side / 2.0 - 101.6954 * u) * s; // physical pixels
        const auto left = juce::roundToInt (edge);
        // (The framework itself blits an image less than an eighth of a pixel right of or below the
        // grid unresampled, so the fixture stays clear of that.)
        ASSERT_GT (edge - std::floor (edge), 0.15) << "the fixture must put the edge well off the pixel grid";

        // The same lens drawn at its exact, unsnapped place, to show the comparison can tell.
        juce::Image unsnapped (juce::Image::ARGB, painted.getWidth(), painted.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (unsnapped);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (lens, juce::AffineTransform::translation (static_cast<float> (edge), static_cast<float> (edge)));
        }

        // Inside the ring and away from the pointer only the lens shows at the middle position.
        const auto reach = 85.0 * u * s;
        int compared = 0, unlike = 0, unlikeUnsnapped = 0;
        for (int y = 0; y < lensPx; ++y)
            for (int x = 0; x < lensPx; ++x)
            {
                if (std::hypot (x + 0.5 - lensPx / 2.0, y + 0.5 - lensPx / 2.0) > reach)
                    continue;

                ++compared;
                const auto shown = painted.getPixelAt (left + x, left + y);
                unlike += shown != lens.getPixelAt (x, y) ? 1 : 0;
                unlikeUnsnapped += shown != unsnapped.getPixelAt (left + x, left + y) ? 1 : 0;
            }

        EXPECT_GT (compared, 10000);
        EXPECT_EQ (unlike, 0);
        EXPECT_GT (unlikeUnsnapped, compared / 100) << "the lens drawn off the grid looks too alike to tell";
    }
}

TEST (KnobPictures, PositionsAtOneAndTwoTimes)
{
    const float positions[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto side = juce::roundToInt (258.0f * scale);
        juce::Image strip (juce::Image::ARGB, side * 5, side, true, juce::SoftwareImageType());
        {
            juce::Graphics g (strip);
            for (int i = 0; i < 5; ++i)
            {
                KnobOnClock knob;
                const auto knobImage = knob.paint (positions[i], scale);
                EXPECT_FALSE (vorlan::test::isClear (knobImage));
                g.drawImageAt (knobImage, i * side, 0);
            }
        }
        vorlan::test::writePng (vorlan::test::over (strip, juce::Colour (0xff2a1c12)),
                                scale > 1.5f ? "knob-positions-2x" : "knob-positions-1x");
    }
}
} // namespace
