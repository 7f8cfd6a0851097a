/*
 * Gives buttons marked with the plate property their brass look; every other button falls through
 * to the LookAndFeel_V4 background and the LookAndFeel_V2 text. The background stretches the on or
 * off plate art over the button and lays a press or hover tint on top. The text glows when the
 * button is toggled on, and otherwise is engraved and faded while the button is disabled.
 */
#include "art/Art.h"
#include "lookandfeel/KnobGeometry.h"
#include "lookandfeel/VorlanLookAndFeel.h"

#include <algorithm>

namespace vorlan
{
namespace
{
// Only the presence of this property is checked; its value is never read.
const juce::Identifier kPlate { "plate" };

bool isPlate (const juce::Component& button)
{
    return button.getProperties().contains (kPlate);
}
} // namespace

// A press takes precedence over a hover, so a button that is both gets only the darkening.
std::optional<juce::Colour> VorlanLookAndFeel::plateOverlay (bool highlighted, bool down)
{
    if (down)
        return juce::Colours::black.withAlpha (0.2f);

    if (highlighted)
        return juce::Colours::white.withAlpha (0.07f);

    return std::nullopt;
}

float VorlanLookAndFeel::engravingAlpha (bool enabled)
{
    return enabled ? 1.0f : 0.45f;
}

void VorlanLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! isPlate (button))
    {
        // The colour argument is ignored; non-plate buttons take buttonColourId from this
        // look-and-feel.
        juce::LookAndFeel_V4::drawButtonBackground (g, button, findColour (juce::TextButton::buttonColourId),
                                                    shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());
    const auto& plate = button.getToggleState() ? Art::btnOn() : Art::btnOff();

    if (plate.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Each axis is scaled on its own, so the art fills the button without keeping its aspect:
        // 200x60 art on a 100x40 button scales by 0.5 and about 0.667.
        const auto stretch = plate.getWidth() > 0 && plate.getHeight() > 0
                               ? juce::AffineTransform::scale (w / static_cast<float> (plate.getWidth()), h / static_cast<float> (plate.getHeight()))
                               : juce::AffineTransform();
        g.drawImageTransformed (plate, stretch);
    }

    if (const auto overlay = plateOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown))
    {
        g.setColour (*overlay);
        // The tint is inset one pixel with corners of radius 4; std::max stops a negative size on
        // buttons narrower or shorter than 2 pixels.
        g.fillRoundedRectangle (1.0f, 1.0f, std::max (0.0f, w - 2.0f), std::max (0.0f, h - 2.0f), 4.0f);
    }
}

void VorlanLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! isPlate (button))
    {
        juce::LookAndFeel_V2::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto w = button.getWidth();
    const auto h = button.getHeight();
    // The font height follows the button's height.
    const auto font = brandFont (layout::plateFontHeight (static_cast<float> (h)));
    const auto text = button.getButtonText();

    if (button.getToggleState())
    {
        glowing (g, text, font, { 0, 0, w, h });
        return;
    }

    // A light lip one pixel under the dark cut letters reads as engraved.
    const auto alpha = engravingAlpha (button.isEnabled());
    g.setFont (font);
    // The 0.58 lip opacity and the one-pixel drop give the same result as drawEngravedLabel called
    // with lipDrop 1.
    g.setColour (colours::lip.withAlpha (0.58f * alpha));
    g.drawFittedText (text, { 0, 1, w, h }, juce::Justification::centred, 1);
    g.setColour (colours::cut.withAlpha (alpha));
    g.drawFittedText (text, { 0, 0, w, h }, juce::Justification::centred, 1);
}
} // namespace vorlan
