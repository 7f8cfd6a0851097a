#include "art/Art.h"
#include "lookandfeel/EditorGeometry.h"
#include "lookandfeel/VorlanLookAndFeel.h"
#include "support/Gradients.h"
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

    /** A clear image of the button's size at the given display scale. */
    static juce::Image blank (float scale)
    {
        return { juce::Image::ARGB, juce::roundToInt (120.0f * scale), juce::roundToInt (41.0f * scale), true, juce::SoftwareImageType() };
    }

    /** What the look-and-feel draws (plate, label or both) with the given flags into an image at
        the given display scale. */
    juce::Image paint (bool plate, bool text, bool highlighted, bool down, float scale)
    {
        auto image = blank (scale);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (plate)
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        if (text)
            lookAndFeel.drawButtonText (g, button, highlighted, down);
        return image;
    }

    /** Background and label drawn with the given flags into an image at the given display scale. */
    juce::Image draw (bool highlighted, bool down, float scale = 1.0f) { return paint (true, true, highlighted, down, scale); }

    /** The label alone, neither hovered nor pressed, on a clear image at the given display scale. */
    juce::Image label (float scale) { return paint (false, true, false, false, scale); }

    /** The plate alone, neither hovered nor pressed, at the given display scale. */
    juce::Image plate (float scale) { return paint (true, false, false, false, scale); }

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
        EXPECT_FLOAT_EQ (vorlan::layout::plateFontHeight (c.height), c.font);
}

TEST (Plates, EngravedLabelShowsALightLipOneLogicalPixelUnderTheCut)
{
    // Off, the label is cut into the plate: dark letters (the cut colour at the label's alpha) laid
    // over a light copy one logical pixel lower (the lip colour at 0.58 of that alpha). So the
    // label's top rows hold only cut, its bottom rows (one logical pixel deep) only lip, and the
    // lip shows on its own along the letters' lower edges, with the cut covering the pixel one
    // logical pixel above.
    using vorlan::test::Premultiplied;
    struct Case { bool enabled; float scale; };
    for (const auto& c : { Case { true, 1.0f }, Case { true, 2.0f }, Case { false, 1.0f }, Case { false, 2.0f } })
    {
        SCOPED_TRACE (testing::Message() << (c.enabled ? "enabled" : "disabled") << " at scale " << c.scale);
        Toggle toggle;
        toggle.button.setEnabled (c.enabled);
        const auto image = toggle.label (c.scale);
        const auto alpha = c.enabled ? 1.0f : 0.45f;
        const auto fullLip = Premultiplied::stored (vorlan::colours::lip.withAlpha (0.58f * alpha));
        const auto fullCut = Premultiplied::stored (vorlan::colours::cut.withAlpha (alpha));
        const auto logicalPixel = juce::roundToInt (c.scale);

        // A pixel holding only one colour has that colour's channels in proportion to its alpha.
        const auto only = [] (const Premultiplied& p, juce::Colour colour)
        {
            const auto k = p.a / 255.0;
            return p.a >= 24.0 && std::abs (p.r - colour.getRed() * k) <= 1.5 && std::abs (p.g - colour.getGreen() * k) <= 1.5
                && std::abs (p.b - colour.getBlue() * k) <= 1.5;
        };

        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (Premultiplied::at (image, x, y).a > 0.0)
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
        ASSERT_GE (top, 0) << "no label drawn";

        int cutOnly = 0, lipOnly = 0, fullLipPixels = 0;
        double mostCut = 0.0, mostLip = 0.0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = Premultiplied::at (image, x, y);
                if (only (p, vorlan::colours::cut))
                {
                    ++cutOnly;
                    mostCut = std::max (mostCut, p.a);
                    EXPECT_LE (y, bottom - logicalPixel) << "cut in the lip's bottom rows at " << x << "," << y;
                }
                else if (only (p, vorlan::colours::lip))
                {
                    ++lipOnly;
                    mostLip = std::max (mostLip, p.a);
                    EXPECT_GE (y, top + logicalPixel) << "lip in the cut's top rows at " << x << "," << y;

                    if (p == fullLip)
                    {
                        ++fullLipPixels;
                        if (c.enabled)
                        {
                            EXPECT_EQ (Premultiplied::at (image, x, y - logicalPixel), fullCut) << "above the lip at " << x << "," << y;
                        }
                    }
                }
            }

        EXPECT_GT (cutOnly, 10);
        EXPECT_GT (lipOnly, 10);
        EXPECT_GT (fullLipPixels, 0);
        // A translucent cut is full on its own only along the letters' top edges, which at 1x are
        // never whole pixels.
        EXPECT_LE (mostCut, fullCut.a);
        if (c.enabled || c.scale > 1.5f)
        {
            EXPECT_EQ (mostCut, fullCut.a);
        }
        EXPECT_EQ (mostLip, fullLip.a);
    }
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

/** art stretched over a 120 x 41 button at the given display scale, as a plate is drawn. */
juce::Image artOverButton (const juce::Image& art, float scale)
{
    auto image = Toggle::blank (scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (art, juce::AffineTransform::scale (120.0f / static_cast<float> (art.getWidth()),
                                                               41.0f / static_cast<float> (art.getHeight())));
    return image;
}

/** The number of pixels of image that hold exactly colour (opaque). */
int pixelsOf (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y) == colour ? 1 : 0;
    return count;
}

TEST (PlatePictures, BothStatesAtOneAndTwoTimes)
{
    // On shows the plate pressed in, off the plate raised, each stretched over the whole button;
    // the on label is lit (near-white letters), the off label engraved (dark letters).
    Toggle toggle;
    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (testing::Message() << "scale " << scale);
        const auto pressedArt = artOverButton (vorlan::Art::btnOn(), scale);
        const auto raisedArt = artOverButton (vorlan::Art::btnOff(), scale);
        ASSERT_GT (vorlan::test::differingPixels (pressedArt, raisedArt), pressedArt.getWidth() * pressedArt.getHeight() / 4)
            << "the two plates look too alike to tell";

        const auto w = juce::roundToInt (120.0f * scale);
        const auto h = juce::roundToInt (41.0f * scale);
        juce::Image sheet (juce::Image::ARGB, w * 2 + 10, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (sheet);
            toggle.button.setToggleState (false, juce::dontSendNotification);
            vorlan::test::expectSamePixels (toggle.plate (scale), raisedArt, "plate-off-art");
            const auto offLabel = toggle.label (scale);
            EXPECT_GT (pixelsOf (offLabel, vorlan::colours::cut), 10);
            EXPECT_EQ (pixelsOf (offLabel, vorlan::colours::litText), 0);
            g.drawImageAt (toggle.draw (false, false, scale), 0, 0);

            toggle.button.setToggleState (true, juce::dontSendNotification);
            vorlan::test::expectSamePixels (toggle.plate (scale), pressedArt, "plate-on-art");
            const auto onLabel = toggle.label (scale);
            EXPECT_GT (pixelsOf (onLabel, vorlan::colours::litText), 10);
            EXPECT_EQ (pixelsOf (onLabel, vorlan::colours::cut), 0);
            g.drawImageAt (toggle.draw (false, false, scale), w + 10, 0);
        }
        vorlan::test::writePng (vorlan::test::over (sheet, juce::Colour (0xff2a1c12)),
                                scale > 1.5f ? "plates-2x" : "plates-1x");
    }
}

} // namespace
