#include "art/Art.h"
#include "lookandfeel/VorlanLookAndFeel.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

namespace
{
using vorlan::VorlanLookAndFeel;

/** A 120 x 41 "DRIFT" toggle, a plate unless told otherwise. */
struct Toggle
{
    explicit Toggle (bool plate = true)
    {
        button.setSize (120, 41);
        button.setLookAndFeel (&lookAndFeel);
        if (plate)
            button.getProperties().set ("plate", true);
    }

    ~Toggle() { button.setLookAndFeel (nullptr); }

    /** Background and label drawn with the given flags into an image at the given display scale. */
    juce::Image draw (bool highlighted, bool down, float scale = 1.0f)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (120.0f * scale), juce::roundToInt (41.0f * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        lookAndFeel.drawButtonText (g, button, highlighted, down);
        return image;
    }

    VorlanLookAndFeel lookAndFeel;
    juce::TextButton button { "DRIFT" };
};

double meanBrightness (const juce::Image& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += static_cast<double> (image.getPixelAt (x, y).getBrightness());
    return sum / (image.getWidth() * image.getHeight());
}

TEST (Plates, OverlayForPressedAndHovered)
{
    struct Case { bool highlighted, down; bool overlay; juce::uint32 argb; };
    const Case cases[] = { { false, false, false, 0 },
                           { true, false, true, 0x12ffffff },
                           { false, true, true, 0x33000000 },
                           { true, true, true, 0x33000000 } };

    for (const auto& c : cases)
    {
        const auto overlay = VorlanLookAndFeel::plateOverlay (c.highlighted, c.down);
        ASSERT_EQ (overlay.has_value(), c.overlay) << c.highlighted << c.down;
        if (overlay)
        {
            EXPECT_EQ (overlay->getARGB(), c.argb) << c.highlighted << c.down;
        }
    }
}

TEST (Plates, EngravingAlphaAndFontHeight)
{
    EXPECT_EQ (VorlanLookAndFeel::engravingAlpha (true), 1.0f);
    EXPECT_EQ (VorlanLookAndFeel::engravingAlpha (false), 0.45f);
    EXPECT_EQ (vorlan::colours::lip.withAlpha (0.58f * VorlanLookAndFeel::engravingAlpha (false)).getAlpha(), 67); // 0.261

    struct Case { float height, font; };
    for (const auto& c : { Case { 41.0f, 12.5f }, Case { 82.0f, 25.0f }, Case { 20.5f, 6.25f } })
        EXPECT_FLOAT_EQ (VorlanLookAndFeel::plateFontHeight (c.height), c.font);
}

TEST (Plates, OverlaysDarkenAndLightenThePlate)
{
    Toggle toggle;
    const auto plain = toggle.draw (false, false);
    const auto hovered = toggle.draw (true, false);
    const auto pressed = toggle.draw (false, true);

    EXPECT_FALSE (vorlan::test::isClear (plain));
    EXPECT_GT (meanBrightness (hovered), meanBrightness (plain));
    EXPECT_LT (meanBrightness (pressed), meanBrightness (plain));
    vorlan::test::expectSamePixels (toggle.draw (true, true), pressed, "plate-pressed-and-hovered");
}

TEST (Plates, OnPlateGlowsAndIgnoresEnabling)
{
    Toggle toggle;
    const auto off = toggle.draw (false, false);
    toggle.button.setToggleState (true, juce::dontSendNotification);
    const auto on = toggle.draw (false, false);
    EXPECT_GT (vorlan::test::differingPixels (on, off), 1000);

    toggle.button.setEnabled (false);
    vorlan::test::expectSamePixels (toggle.draw (false, false), on, "plate-on-disabled");
}

TEST (Plates, DisabledOffLabelIsDimmedAlsoThroughItsParent)
{
    Toggle toggle;
    const auto enabled = toggle.draw (false, false);

    toggle.button.setEnabled (false);
    const auto disabled = toggle.draw (false, false);
    EXPECT_GT (vorlan::test::differingPixels (disabled, enabled), 50);

    toggle.button.setEnabled (true);
    juce::Component parent;
    parent.addAndMakeVisible (toggle.button);
    parent.setEnabled (false);
    vorlan::test::expectSamePixels (toggle.draw (false, false), disabled, "plate-disabled-parent");
    parent.removeChildComponent (&toggle.button);
}

TEST (Plates, OtherButtonsKeepTheFrameworkLook)
{
    Toggle ours (false);
    juce::LookAndFeel_V4 framework;
    framework.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    ours.button.setLookAndFeel (&framework);

    for (const auto& [highlighted, down] : { std::pair { false, false }, std::pair { true, false }, std::pair { false, true } })
    {
        juce::Image expected (juce::Image::ARGB, 120, 41, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            framework.drawButtonBackground (g, ours.button, juce::Colours::transparentBlack, highlighted, down);
            framework.drawButtonText (g, ours.button, highlighted, down);
        }
        vorlan::test::expectSamePixels (ours.draw (highlighted, down), expected, "plain-button");
    }

    ours.button.setLookAndFeel (nullptr);
}

TEST (PlatePictures, BothStatesAtOneAndTwoTimes)
{
    Toggle toggle;
    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto w = juce::roundToInt (120.0f * scale);
        const auto h = juce::roundToInt (41.0f * scale);
        juce::Image sheet (juce::Image::ARGB, w * 2 + 10, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (sheet);
            toggle.button.setToggleState (false, juce::dontSendNotification);
            g.drawImageAt (toggle.draw (false, false, scale), 0, 0);
            toggle.button.setToggleState (true, juce::dontSendNotification);
            g.drawImageAt (toggle.draw (false, false, scale), w + 10, 0);
        }
        vorlan::test::writePng (vorlan::test::over (sheet, juce::Colour (0xff2a1c12)),
                                scale > 1.5f ? "plates-2x" : "plates-1x");
    }
}
} // namespace
