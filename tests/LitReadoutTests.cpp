#include "art/Art.h"
#include "lookandfeel/LitReadout.h"
#include "lookandfeel/VorlanLookAndFeel.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace
{
using vorlan::LitReadout;
using vorlan::VorlanLookAndFeel;

/** A readout set up as the editor sets it at 90 % size, showing +12.0. */
std::unique_ptr<LitReadout> makeReadout (const juce::String& caption = {})
{
    auto readout = std::make_unique<LitReadout>();
    readout->setSize (230, 180);
    readout->text = "+12.0";
    readout->font = vorlan::Art::brandFont (52.2f);
    readout->textOffsetY = -9.0f;
    readout->caption = caption;
    readout->captionFont = vorlan::Art::brandFont (13.5f);
    readout->captionCentreY = 40.0f;
    readout->captionLineHeight = 13.7f;
    return readout;
}

/** The rows in which two pictures differ, as (first, last); (-1, -1) when none do. */
std::pair<int, int> differingRows (const juce::Image& a, const juce::Image& b)
{
    std::pair<int, int> rows { -1, -1 };
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                rows = { rows.first < 0 ? y : rows.first, y };
    return rows;
}
} // namespace

//==============================================================================
TEST (LitReadout, DrawsNothingWithoutTextEvenWithACaption)
{
    auto readout = makeReadout ("DRIFT");
    readout->text = {};
    EXPECT_FALSE (readout->willRender (1.0f));
    EXPECT_TRUE (vorlan::test::isClear (vorlan::test::paintAt (*readout, 1.0f)));

    bool self = true, children = true;
    readout->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (LitReadout, RendersAgainOnlyWhenTextCaptionSizeOrFontHeightsChange)
{
    struct Case
    {
        const char* change;
        std::function<void (LitReadout&)> apply;
        bool rerenders;
    };
    const std::array<Case, 12> cases { {
        { "nothing", [] (LitReadout&) {}, false },
        { "the same text again", [] (LitReadout& r) { r.text = "+12.0"; }, false },
        { "caption line height", [] (LitReadout& r) { r.captionLineHeight = 20.0f; }, false },
        { "caption centre", [] (LitReadout& r) { r.captionCentreY = 10.0f; }, false },
        { "caption glow", [] (LitReadout& r) { r.captionGlow = 0.9f; }, false },
        { "text offset", [] (LitReadout& r) { r.textOffsetY = 3.0f; }, false },
        { "text", [] (LitReadout& r) { r.text = "+11.9"; }, true },
        { "caption", [] (LitReadout& r) { r.caption = "DRIFT\nGLIDE"; }, true },
        { "font height", [] (LitReadout& r) { r.font = vorlan::Art::brandFont (50.0f); }, true },
        { "caption font height", [] (LitReadout& r) { r.captionFont = vorlan::Art::brandFont (14.0f); }, true },
        { "width", [] (LitReadout& r) { r.setSize (231, 180); }, true },
        { "height", [] (LitReadout& r) { r.setSize (230, 179); }, true },
    } };

    for (const auto& c : cases)
    {
        auto readout = makeReadout ("GLIDE");
        EXPECT_TRUE (readout->willRender (1.0f));
        vorlan::test::paintAt (*readout, 1.0f);
        EXPECT_FALSE (readout->willRender (1.0f));
        c.apply (*readout);
        EXPECT_EQ (readout->willRender (1.0f), c.rerenders) << c.change;

        // A new display scale changes the pixel size and so the key.
        EXPECT_TRUE (readout->willRender (2.0f)) << c.change;
    }
}

TEST (LitReadout, ARebuildLeavesNoTraceOfThePreviousReading)
{
    auto readout = makeReadout ("FORMANT");
    vorlan::test::paintAt (*readout, 1.0f);
    readout->text = "0.0";
    readout->caption = "GLIDE";

    auto fresh = makeReadout ("GLIDE");
    fresh->text = "0.0";
    vorlan::test::expectSamePixels (vorlan::test::paintAt (*readout, 1.0f), vorlan::test::paintAt (*fresh, 1.0f), "readout-rebuilt");
}

TEST (LitReadout, AtDisplayScaleTwoTheReadingIsRenderedAtTwiceThePixels)
{
    // Drawn straight onto a 2x context, the lit reading looks exactly like the readout's blit: the
    // canvas has the physical size and is drawn back at half scale.
    auto readout = makeReadout();
    const auto twice = vorlan::test::paintAt (*readout, 2.0f);
    ASSERT_EQ (twice.getBounds(), juce::Rectangle<int> (460, 360));

    juce::Image direct (juce::Image::ARGB, 460, 360, true, juce::SoftwareImageType());
    {
        juce::Graphics g (direct);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        VorlanLookAndFeel::glowing (g, readout->text, readout->font, { 0, -9, 230, 180 });
    }
    vorlan::test::expectSamePixels (twice, direct, "readout-2x");
    EXPECT_TRUE (readout->willRender (1.0f));
    EXPECT_FALSE (readout->willRender (2.0f));

    // The same readout with its caption, at both scales, for a person to look at.
    for (const auto pixelScale : { 1.0f, 2.0f })
    {
        auto lit = makeReadout ("DRIFT\nGLIDE\nFORMANT");
        const auto picture = vorlan::test::over (vorlan::test::paintAt (*lit, pixelScale), juce::Colour (0xff0b0a09));
        vorlan::test::writePng (picture, "readout-" + std::to_string (juce::roundToInt (pixelScale)) + "x");
    }
}

TEST (LitReadout, CaptionLinesAreSpacedAroundTheCaptionCentre)
{
    // Three lines with line height 13.7 sit at the centre - 13.7, + 0 and + 13.7, rounded; an
    // empty line keeps its place but draws nothing.
    struct Case
    {
        const char* caption;
        float singleLineCentre; // where a lone line draws the same picture
    };
    const std::array<Case, 4> cases { {
        { "\nGLIDE\n", 40.0f },
        { "GLIDE\n\n", 26.3f },
        { "\n\nGLIDE", 53.7f },
        { "\nGLIDE", 46.85f }, // two lines: +- 6.85
    } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.caption).replace ("\n", "|").toStdString());
        auto spaced = makeReadout (c.caption);
        auto single = makeReadout ("GLIDE");
        single->captionCentreY = c.singleLineCentre;
        vorlan::test::expectSamePixels (vorlan::test::paintAt (*spaced, 1.0f), vorlan::test::paintAt (*single, 1.0f), "readout-caption-lines");
    }

    // A lone line's box is at the rounded centre; the line is centred on it.
    auto low = makeReadout ("GLIDE");
    low->captionCentreY = 39.6f;
    auto high = makeReadout ("GLIDE");
    high->captionCentreY = 40.4f;
    const auto picture = vorlan::test::paintAt (*low, 1.0f);
    vorlan::test::expectSamePixels (vorlan::test::paintAt (*high, 1.0f), picture, "readout-caption-rounded");

    const auto bare = vorlan::test::paintAt (*makeReadout(), 1.0f);
    const auto [top, bottom] = differingRows (picture, bare);
    ASSERT_GE (top, 0);
    EXPECT_NEAR ((top + bottom) / 2.0, 180 / 2 + 40, 3.0);
}
