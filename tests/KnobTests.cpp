#include "support/Knob.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

namespace
{
using vorlan::VorlanLookAndFeel;
using vorlan::test::KnobOnClock;
using Rebuild = VorlanLookAndFeel::LayerRebuild;

const juce::Rectangle<int> kKnob { 0, 0, 258, 258 };

TEST (KnobSteps, PositionsReadAsSignedSteps)
{
    struct Case { float position; int steps; };
    const Case cases[] = { { 0.5f, 0 }, { 0.5f + 1.0f / 480.0f, 1 }, { 0.5f - 1.0f / 480.0f, -1 },
                           { 0.75f, 120 }, { 0.0f, -240 }, { 1.0f, 240 } };

    for (const auto& c : cases)
        EXPECT_EQ (VorlanLookAndFeel::stepsFor (c.position), c.steps) << c.position;
}

TEST (KnobSteps, GlowCountIsTenthsRoundedHalfUpAtLeastOne)
{
    struct Case { int steps, glows; };
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 14, 1 }, { 15, 2 }, { 24, 2 }, { 25, 3 }, { 234, 23 }, { 235, 24 },
                           { 240, 24 }, { 400, 24 }, { -1, -1 }, { -14, -1 }, { -15, -2 }, { -235, -24 }, { -400, -24 } };

    for (const auto& c : cases)
        EXPECT_EQ (VorlanLookAndFeel::glowCountFor (c.steps), c.glows) << c.steps;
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
    EXPECT_EQ (knob.lookAndFeel.nextLayerRebuild (kKnob, 0.3f, 1.0f), Rebuild::baseAndRing);
    const auto first = knob.paint (0.3f);

    knob.now += 100.0;
    EXPECT_EQ (knob.lookAndFeel.nextLayerRebuild (kKnob, 0.3f, 1.0f), Rebuild::nothing);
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
    EXPECT_EQ (lf.nextLayerRebuild (kKnob, 0.501f, 1.0f), Rebuild::deferred);
    knob.paint (0.501f);
    EXPECT_TRUE (lf.repaintPending);
    EXPECT_EQ (lf.knobCaches().ringKey, builtKey);

    knob.now = 1015.9;
    knob.paint (0.501f);
    EXPECT_TRUE (lf.repaintPending);

    knob.now = 1016.0;
    EXPECT_EQ (lf.nextLayerRebuild (kKnob, 0.501f, 1.0f), Rebuild::ring);
    knob.paint (0.501f);
    EXPECT_FALSE (lf.repaintPending);
    EXPECT_TRUE (lf.knobCaches().ringKey.startsWith ("0.5010|"));
    EXPECT_TRUE (lf.knobCaches().baseKey.startsWith ("0|"));

    // A new glow count redraws both layers.
    knob.now = 1032.0;
    EXPECT_EQ (lf.nextLayerRebuild (kKnob, 0.6f, 1.0f), Rebuild::baseAndRing);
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
    EXPECT_EQ (lf.nextLayerRebuild (kKnob, 0.501f, 1.0f), Rebuild::deferred);
    EXPECT_EQ (lf.nextLayerRebuild (kKnob, 0.5f, 2.0f), Rebuild::baseAndRing);
    EXPECT_EQ (lf.nextLayerRebuild (kKnob.withSizeKeepingCentre (kKnob.getWidth() + 20, kKnob.getHeight() + 20), 0.5f, 1.0f), Rebuild::baseAndRing);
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
    knob.lookAndFeel.level = 1.0f;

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
        EXPECT_TRUE (knob.lookAndFeel.sparks.isEmpty());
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
