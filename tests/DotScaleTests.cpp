/*
 * Unit tests for the dot scale: they check how a knob proportion maps to twentieth-of-a-semitone
 * steps and to a lit dot index, how readings are formatted, where the 41 dots sit, and how a lit
 * dot is layered. They also check the scale's redraw planning. `nextRedraw` reports whether the
 * next paint redraws the canvas whole, redraws only some dots, redraws whole after a delay, or
 * just blits the cached canvas. Each expected picture is compared pixel for pixel with
 * `drawnDirectly`, which paints every dot straight onto a fresh image. Time is driven by hand
 * through `ScaleOnClock`, so the delayed full redraw can be checked to the millisecond.
 */
#include "art/Art.h"
#include "lookandfeel/DotScale.h"
#include "lookandfeel/VorlanLookAndFeel.h"
#include "support/Gradients.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using vorlan::DotScale;
using vorlan::VorlanLookAndFeel;
using Redraw = DotScale::Redraw;

/** A knob proportion that is exactly `steps` twentieths of a semitone from the middle. */
float proportionForSteps (int steps)
{
    // The full range is plus or minus 240 steps over proportions 0 to 1, hence 480: for example,
    // 240 steps gives 0.5 + 0.5 = 1.0.
    return 0.5f + static_cast<float> (steps) / 480.0f;
}

/** The knob proportion whose lit arc runs to dot `index`. */
float proportionForDot (int index)
{
    // Dots are 12 steps apart, with dot 20 in the middle: dot 27 is 84 steps, giving 0.5 + 84 /
    // 480 = 0.675.
    return proportionForSteps ((index - 20) * 12);
}

void showDot (DotScale& scale, int index)
{
    // Sets both fields, as the owner would, so the scale sees a consistent proportion and index.
    scale.proportion = proportionForDot (index);
    scale.litIndex = index;
}

/** A dot scale on a clock the test moves by hand. */
struct ScaleOnClock
{
    // Declared before `scale`, so it already holds 1000 when the scale's clock lambda can first
    // read it.
    double now = 1000.0;
    DotScale scale { [this] { return now; } };

    explicit ScaleOnClock (int size = 300)
    {
        scale.setSize (size, size);
    }

    juce::Image paint (float pixelScale = 1.0f)
    {
        return vorlan::test::paintAt (scale, pixelScale);
    }
};

/** The whole scale drawn directly, dot by dot, at physical resolution. */
juce::Image drawnDirectly (int size, float pixelScale, int litTo)
{
    // Physical pixels: 300 units at 2x gives a 600 by 600 image.
    const auto pixels = juce::roundToInt (static_cast<float> (size) * pixelScale);
    juce::Image image (juce::Image::ARGB, pixels, pixels, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (pixelScale));
    const auto half = static_cast<float> (size) * 0.5f;
    for (int j = 0; j < 41; ++j)
        VorlanLookAndFeel::drawOneDot (g, { half, half }, static_cast<float> (size) / 320.4947f, j, std::min (litTo, 20) <= j && j <= std::max (litTo, 20));
    return image;
}
} // namespace

//==============================================================================
TEST (DotScale, KnobProportionGivesStepsAndLitIndex)
{
    struct Case
    {
        float proportion;
        int steps, litIndex;
    };
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    // Each dot covers 12 steps, and a step count is rounded to the nearest dot. So 5 steps (5/12
    // of a dot) stays on 20, 6 steps (exactly half a dot) rounds away from zero to 21, 17 steps
    // stays on 21 and 18 steps (1.5 dots) reaches 22.
    const std::array<Case, 16> cases { {
        { 0.0f, -240, 0 },
        { 0.5f, 0, 20 },
        { 1.0f, 240, 40 },
        { proportionForSteps (5), 5, 20 }, // not yet half way to the next dot
        { proportionForSteps (6), 6, 21 },
        { proportionForSteps (-6), -6, 19 },
        { proportionForSteps (17), 17, 21 },
        { proportionForSteps (18), 18, 22 },
        { proportionForSteps (234), 234, 40 },
        { 0.515625f, 8, 21 },              // 7.5 steps: halves away from zero
        { 0.484375f, -8, 19 },
        { -0.5f, -240, 0 },                // clamped
        { 1.5f, 240, 40 },
        { nan, 0, 20 },                    // a host's NaN shift: the middle
        { inf, 0, 20 },
        { -inf, 0, 20 },
    } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (vorlan::knob::stepsFor (c.proportion), c.steps) << "proportion " << c.proportion;
        EXPECT_EQ (vorlan::dots::litIndexFor (c.proportion), c.litIndex) << "proportion " << c.proportion;
    }
}

TEST (DotScale, ReadingsHaveOneDecimalAndASignUnlessZero)
{
    // A reading is steps / 20 semitones, rounded half away from zero to one decimal. For example,
    // 29 steps gives 1.45, shown as "+1.5". The INT_MAX and INT_MIN cases show there is no
    // overflow: 2147483647 / 20 = 107374182.35, which rounds to ".4".
    const std::array<std::pair<int, const char*>, 14> cases { {
        { 0, "0.0" }, { 1, "+0.1" }, { 2, "+0.1" }, { 3, "+0.2" }, { -1, "-0.1" }, { -7, "-0.4" },
        { 19, "+1.0" }, { 29, "+1.5" }, { 200, "+10.0" }, { 239, "+12.0" }, { 240, "+12.0" }, { -240, "-12.0" },
        { INT_MAX, "+107374182.4" }, { INT_MIN, "-107374182.4" },
    } };
    for (const auto& [steps, text] : cases)
        EXPECT_EQ (VorlanLookAndFeel::readingForSteps (steps), juce::String (text)) << "steps " << steps;
}

TEST (DotScale, DotsLieOnA260DegreeArcOpenAtTheTop)
{
    const juce::Point<float> centre (160.0f, 160.0f);
    const auto radius = 151.0023;
    // Neighbouring dots are 6.5 degrees apart (40.15 then 33.65), so 40 gaps span 260 degrees,
    // from 40.15 down to -219.85. That leaves a 100-degree opening at the top. Angles are measured
    // counter-clockwise with y pointing up.
    for (const auto& [index, degrees] : std::array<std::pair<int, double>, 4> { { { 0, 40.15 }, { 20, -89.85 }, { 40, -219.85 }, { 1, 33.65 } } })
    {
        const auto p = vorlan::dots::dotCentre (centre, 1.0f, index);
        const auto theta = degrees * 3.14159265358979323846 / 180.0;
        EXPECT_NEAR (p.x, 160.0 + radius * std::cos (theta), 1.0e-3) << "dot " << index;
        // Screen y grows downward, so the sine is subtracted from the centre.
        EXPECT_NEAR (p.y, 160.0 - radius * std::sin (theta), 1.0e-3) << "dot " << index;
    }
}

TEST (DotScale, ALitDotIsAHaloUnderTheArtAndACoreOverItInTheirColours)
{
    // A lit dot: a halo of radius 6.1634 units under the dot art, glow at alpha 0x73 in the middle,
    // 0x33 at 0.38 of the radius and nothing at the rim; over the art a core of 0.5588 of the art's
    // radius, near-white in the middle, glow at 0xF2 at 0.55 and at 0x59 at the rim. Drawn large
    // and checked pixel by pixel, with the art taken from the same dot drawn unlit.
    using vorlan::test::Layer;
    using vorlan::test::Premultiplied;
    const auto glow = [] (juce::uint8 alpha) { return vorlan::colours::glow.withAlpha (alpha); };
    const std::vector<vorlan::test::Stop> halo { { 0.0, glow (0x73) }, { 0.38, glow (0x33) }, { 1.0, glow (0x00) } };
    const std::vector<vorlan::test::Stop> core { { 0.0, vorlan::colours::litText }, { 0.55, glow (0xf2) }, { 1.0, glow (0x59) } };

    for (const auto pixelScale : { 1.0f, 2.0f })
    {
        for (const auto index : { 20, 3, 37 })
        {
            SCOPED_TRACE (testing::Message() << "dot " << index << " at " << pixelScale << "x");
            // Scale 8 gives a halo radius of about 49.3 units and a core radius of about 26.0, so
            // most of the 120 by 120 image is checked away from the rims.
            constexpr float scale = 8.0f; // a dot 93 pixels across
            const juce::Point<float> dot { 60.0f, 60.0f };
            // Shifts the scale's centre so that this dot, whichever index it has, lands at (60,
            // 60).
            const auto centre = dot - vorlan::dots::dotCentre ({}, scale, index);
            const auto ps = static_cast<double> (pixelScale);

            const auto drawn = [&] (bool lit)
            {
                const auto side = juce::roundToInt (120.0f * pixelScale);
                juce::Image image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (pixelScale));
                VorlanLookAndFeel::drawOneDot (g, centre, scale, index, lit);
                return image;
            };
            const auto lit = drawn (true);
            // The unlit drawing of the same dot serves as the art layer that sits between halo and
            // core.
            const auto art = drawn (false);

            const auto haloRadius = 6.1634 * static_cast<double> (scale);
            // The core radius is 0.5588 of the art radius, taken here as 5.82095 units per unit of
            // scale, giving about 26.02 at scale 8.
            const auto coreRadius = 0.5588 * 5.82095 * static_cast<double> (scale);
            const auto p = vorlan::dots::dotCentre (centre, scale, index).toDouble();
            int checked = 0, wrong = 0, haloShows = 0;
            for (int y = 0; y < lit.getHeight(); ++y)
                for (int x = 0; x < lit.getWidth(); ++x)
                {
                    const auto d = juce::Point<double> ((x + 0.5) / ps, (y + 0.5) / ps).getDistanceFrom (p);
                    // Distances are in logical units, so they are multiplied by the pixel scale to
                    // skip pixels within 1.5 physical pixels of either rim.
                    if (std::abs (d - haloRadius) * ps < 1.5 || std::abs (d - coreRadius) * ps < 1.5)
                        continue; // antialiased rims

                    const auto below = Premultiplied::at (art, x, y);
                    std::vector<Layer> layers;
                    // The expected stack, bottom to top, is the halo gradient, then the art pixel,
                    // then the core gradient. Each layer is present only inside its own radius.
                    if (d < haloRadius)
                        layers.push_back (Layer::gradient (halo, d / haloRadius, vorlan::test::tableSlack (haloRadius * ps)));
                    layers.push_back (Layer::of (below));
                    if (d < coreRadius)
                        layers.push_back (Layer::gradient (core, d / coreRadius, vorlan::test::tableSlack (coreRadius * ps)));

                    ++checked;
                    // Counts pixels between the core and the halo where the art is mostly
                    // transparent. Without enough of these, the halo could be wrong and still be
                    // hidden by the art.
                    haloShows += d > coreRadius && d < haloRadius && below.a < 128.0 ? 1 : 0;
                    const auto expected = vorlan::test::layeredRange (layers, {});
                    const auto actual = Premultiplied::at (lit, x, y);
                    // Every wrong pixel is counted, but only the first five per dot are reported,
                    // to keep the output readable.
                    if (! vorlan::test::inRange (actual, expected, vorlan::test::truncationFor (layers.size()), 2.0) && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " (" << d / haloRadius << " of the halo): " << actual
                                      << " not within " << expected.first << " .. " << expected.second;
                }

            // Guards against the loop skipping nearly everything. The halo disc is about 7600
            // pixels at 1x, and four times that at 2x.
            EXPECT_GT (checked, 5000.0 * ps * ps);
            EXPECT_GT (haloShows, 500.0 * ps * ps) << "the art hides the halo";
            EXPECT_EQ (wrong, 0);
        }
    }
}

//==============================================================================
TEST (DotScale, DrawsWholeOnceThenOnlyBlits)
{
    ScaleOnClock s;
    DotScale& scale = s.scale;
    bool self = true, children = true;
    // The scale must let mouse clicks pass through to whatever lies beneath it, both for itself
    // and for any children.
    scale.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    showDot (scale, 27);
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::whole);
    const auto first = s.paint();
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::nothing);
    // Zero means no delayed full redraw is pending.
    EXPECT_EQ (scale.getFullRedrawAt(), 0.0);
    vorlan::test::expectSamePixels (s.paint(), first, "dot-scale-blit");
    // The blitted paint and the first full paint must both match the directly drawn reference.
    vorlan::test::expectSamePixels (first, drawnDirectly (300, 1.0f, 27), "dot-scale-whole");

    // A new size or display scale draws it whole again.
    EXPECT_EQ (scale.nextRedraw (2.0f).redraw, Redraw::whole);
    scale.setSize (301, 300);
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::whole);
    s.paint();
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::nothing);

    // An empty component draws nothing at all.
    scale.setSize (0, 300);
    // With a zero width there is nothing to draw, and painting must leave the target untouched.
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::nothing);
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    scale.paint (g);
    EXPECT_TRUE (vorlan::test::isClear (image));
}

TEST (DotScale, ALitIndexChangeRedrawsTheDotsBetweenOldNewAndMiddle)
{
    struct Case
    {
        int from, to, first, last;
    };
    // The dots redrawn span the old index, the new index and the middle dot 20, from the lowest to
    // the highest. For example, 5 to 3 redraws dots 3 to 20, and 25 to 27 redraws dots 20 to 27.
    const std::array<Case, 7> cases { {
        { 25, 27, 20, 27 },
        { 18, 23, 18, 23 },
        { 27, 25, 20, 27 },
        { 21, 19, 19, 21 },
        { 0, 40, 0, 40 },
        { 20, 21, 20, 21 },
        { 5, 3, 3, 20 },
    } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.from) + " -> " + std::to_string (c.to));
        for (const auto pixelScale : { 1.0f, 2.0f })
        {
            ScaleOnClock s;
            showDot (s.scale, c.from);
            s.paint (pixelScale);

            showDot (s.scale, c.to);
            const auto plan = s.scale.nextRedraw (pixelScale);
            EXPECT_EQ (plan.redraw, Redraw::dots);
            EXPECT_EQ (plan.firstDot, c.first);
            EXPECT_EQ (plan.lastDot, c.last);

            // Redrawing only those dots gives the same picture as drawing the scale whole.
            const auto name = "dot-scale-" + std::to_string (c.from) + "-to-" + std::to_string (c.to) + "-at-" + std::to_string (juce::roundToInt (pixelScale)) + "x";
            // The partial redraw must leave the canvas exactly as a full drawing would, at both
            // pixel scales.
            vorlan::test::expectSamePixels (s.paint (pixelScale), drawnDirectly (300, pixelScale, c.to), name);
            EXPECT_EQ (s.scale.nextRedraw (pixelScale).redraw, Redraw::nothing);
        }
    }
}

TEST (DotScale, TheWholeScaleIsRedrawn250MillisecondsAfterTheLastChange)
{
    ScaleOnClock s;
    DotScale& scale = s.scale;
    showDot (scale, 24);
    s.paint();
    // A first, whole drawing schedules no delayed redraw.
    EXPECT_EQ (scale.getFullRedrawAt(), 0.0);

    showDot (scale, 26);
    s.paint();
    // The change painted at time 1000 schedules a full redraw at 1000 + 250.
    EXPECT_EQ (scale.getFullRedrawAt(), 1250.0);

    // A further change before then puts the redraw off again.
    s.now = 1100.0;
    showDot (scale, 28);
    s.paint();
    // The change at 1100 moves the deadline to 1350, not 1250.
    EXPECT_EQ (scale.getFullRedrawAt(), 1350.0);

    s.now = 1349.9;
    EXPECT_FALSE (scale.isFullRedrawDue());
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::nothing);

    s.now = 1350.0;
    EXPECT_TRUE (scale.isFullRedrawDue());
    // Once the deadline is reached, the next paint redraws the whole scale even though the index
    // has not changed.
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::delayedWhole);
    const auto redrawn = s.paint();
    EXPECT_EQ (scale.getFullRedrawAt(), 0.0);
    EXPECT_FALSE (scale.isFullRedrawDue());
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::nothing);
    vorlan::test::expectSamePixels (redrawn, drawnDirectly (300, 1.0f, 28), "dot-scale-delayed-whole");

    s.now = 5000.0;
    // After the delayed redraw no further redraw is pending, however much time passes.
    EXPECT_EQ (scale.nextRedraw (1.0f).redraw, Redraw::nothing);
}

TEST (DotScale, LightsTheDotsBetweenTheMiddleAndTheKnob)
{
    struct Case
    {
        float proportion;
        int firstLit, lastLit;
    };
    const std::array<Case, 6> cases { {
        { 0.5f, 20, 20 },
        { 0.0f, 0, 20 },
        { 1.0f, 20, 40 },
        { proportionForSteps (5), 20, 20 },
        { proportionForSteps (6), 20, 21 },
        { proportionForSteps (-100), 12, 20 },
    } };

    for (const auto pixelScale : { 1.0f, 2.0f })
    {
        // The cases side by side over a dark panel, for a person to look at.
        const auto tile = juce::roundToInt (300.0f * pixelScale);
        // A contact sheet of the cases for visual inspection. It is written out as a PNG and is
        // not itself asserted.
        juce::Image sheet (juce::Image::ARGB, tile * static_cast<int> (cases.size()), tile, true);
        juce::Graphics sheetGraphics (sheet);
        sheetGraphics.fillAll (juce::Colour (0xff16120e));

        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE ("proportion " + std::to_string (c.proportion) + " at " + std::to_string (pixelScale) + "x");
            ScaleOnClock s;
            s.scale.proportion = c.proportion;
            s.scale.litIndex = vorlan::dots::litIndexFor (c.proportion);
            const auto image = s.paint (pixelScale);
            sheetGraphics.drawImageAt (image, tile * static_cast<int> (i), 0);

            for (int j = 0; j < 41; ++j)
            {
                // A lit dot has a bright core; an unlit one shows the dark drilled hole.
                const auto p = (vorlan::dots::dotCentre ({ 150.0f, 150.0f }, 300.0f / 320.4947f, j) * pixelScale).roundToInt();
                const auto brightness = image.getPixelAt (p.x, p.y).getBrightness();
                if (c.firstLit <= j && j <= c.lastLit)
                    EXPECT_GT (brightness, 0.9f) << "dot " << j;
                else
                    EXPECT_LT (brightness, 0.5f) << "dot " << j;
            }
        }
        vorlan::test::writePng (sheet, "dot-scale-" + std::to_string (juce::roundToInt (pixelScale)) + "x");
    }
}

TEST (DotScale, AtDisplayScaleTwoTheCanvasHasTwiceThePixelsAndIsBlitAtHalfScale)
{
    // 600 x 600 physical pixels drawn one to one: exactly the dots drawn directly at 2x, where a
    // 300 x 300 picture enlarged would differ.
    ScaleOnClock s;
    showDot (s.scale, 33);
    const auto twice = s.paint (2.0f);
    ASSERT_EQ (twice.getBounds(), juce::Rectangle<int> (600, 600));
    vorlan::test::expectSamePixels (twice, drawnDirectly (300, 2.0f, 33), "dot-scale-2x");
    ScaleOnClock once;
    showDot (once.scale, 33);
    // A 1x picture scaled up to 600 pixels must differ from the 2x one. This shows the 2x canvas
    // really is drawn at physical resolution.
    EXPECT_GT (vorlan::test::differingPixels (twice, once.paint (1.0f).rescaled (600, 600)), 0);
}

TEST (DotScale, RepeatedPaintsBeforeTheIndexIsSetDoNotPileUp)
{
    // Until the owner sets litIndex the scale is drawn whole at every paint; each time over a
    // cleared canvas, so the translucent halos stay as they are.
    ScaleOnClock s;
    // `litIndex` is left unset here, so the scale keeps planning whole redraws.
    s.scale.proportion = 0.75f;
    const auto first = s.paint();
    EXPECT_EQ (s.scale.nextRedraw (1.0f).redraw, Redraw::whole);
    s.paint();
    // The third paint must equal the first. Halos drawn over an uncleared canvas would accumulate
    // alpha and brighten.
    vorlan::test::expectSamePixels (s.paint(), first, "dot-scale-unset-index");
}
