/*
 * Draws the knob by handing the framework's call to its layer cache, spark field and pointer cache
 * in a fixed back-to-front order, and draws plate buttons from art with press and hover overlays.
 * Buttons without the plate property fall back to the stock drawing. The static helpers draw lit
 * text with a bloom, one dot of the dot scale and a signed reading, touching only the Graphics
 * they are given. Each knob paint records in repaintPending whether the layer cache deferred a
 * rebuild, so the caller knows another paint is needed.
 */
#include "lookandfeel/VorlanLookAndFeel.h"

#include "art/Art.h"
#include "lookandfeel/Bloom.h"
#include "lookandfeel/DotScale.h"
#include "lookandfeel/EditorGeometry.h"
#include "lookandfeel/PlateLabel.h"

namespace vorlan
{
namespace
{
// The shadow colour drawn one pixel below lit text.
const juce::Colour kTextShadow { 0xb25c3406 };

// Every piece of lit text goes through this one fitting (centred, one line), so the mask, shadow
// and face in glowing() land on the same glyph positions.
void drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.drawFittedText (text, area, juce::Justification::centred, 1);
}

// A button is drawn as a plate only if its properties contain this key; the value stored under it
// is never read.
const juce::Identifier kPlate { "plate" };

bool isPlate (const juce::Component& button)
{
    return button.getProperties().contains (kPlate);
}
} // namespace

VorlanLookAndFeel::VorlanLookAndFeel (Clock clockToUse)
    : layers (clockToUse),
      sparkField (clockToUse)
{
    // Non-plate buttons are drawn by LookAndFeel_V4 with buttonColourId, so their fill is
    // transparent.
    setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
}

VorlanLookAndFeel::~VorlanLookAndFeel() = default;

//==============================================================================
void VorlanLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider&)
{
    if (width <= 0 || height <= 0)
        return;

    sliderPos = knob::positionOrCentre (sliderPos);
    // u is component pixels per design unit of the knob box.
    const auto u = static_cast<float> (width) / knob::kBoxWidth;
    // s is physical pixels per component pixel, so the caches are built at display resolution.
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The pointer's frames are rebuilt only when the ring's pixel size changed, and at that new
    // size.
    if (layers.setRingSize (KnobLayers::ringPxFor (static_cast<float> (width), s)))
        pointer.rebuildFrames (layers.getRingPx());

    // When update defers the rebuild, stale layers are drawn below and repaintPending asks for
    // another paint.
    repaintPending = layers.update (width, height, sliderPos, s) == KnobLayers::Rebuild::deferred;

    const juce::Point<float> centre { static_cast<float> (x) + static_cast<float> (width) / 2.0f,
                                      static_cast<float> (y) + static_cast<float> (height) / 2.0f };

    // Order is base, sparks, ring, pointer: the ring is drawn over the sparks.
    layers.drawBase (g, x, y, s);

    {
        // The saved state keeps the sparks' gradient fills and colours from reaching the ring and
        // pointer drawing.
        const juce::Graphics::ScopedSaveState saved (g);
        // Sparks move only when the knob is painted; without repaints they stand still.
        sparkField.move();
        sparkField.draw (g, centre, u);
    }

    layers.drawRing (g, x, y, s);
    pointer.draw (g, centre, u, sliderPos, s);
}

// A snapshot, by value, of the cache sizes, keys and spark state.
VorlanLookAndFeel::KnobCaches VorlanLookAndFeel::knobCaches() const
{
    KnobCaches caches;
    caches.ringPx = layers.getRingPx();
    caches.frames = pointer.getFrameCount();
    caches.frameSize = pointer.getFrameSize();
    caches.pointerPad = pointer.getPad();
    caches.baseKey = layers.getBaseKey();
    caches.ringKey = layers.getRingKey();
    caches.pointerKey = pointer.getKey();
    caches.spawnCredit = sparkField.getSpawnCredit();
    caches.sparkClockMs = sparkField.getClockMs();
    return caches;
}

//==============================================================================
void VorlanLookAndFeel::glowing (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    // The letters' coverage, fitted the same way as the shadow and face below so all three align.
    juce::Image mask (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics mg (mask);
        mg.setFont (font);
        mg.setColour (juce::Colours::white);
        drawFitted (mg, text, mask.getBounds());
    }

    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (area.getTopLeft());
        g.setColour (colours::glow);
        // Drawn only when valid; drawImageAt with its last argument true fills the mask's alpha
        // with the current brush, so the bloom takes the glow colour.
        const auto bloom = pixels::bloomMask (mask, 1.0f, 9, 3, 0.55f, 0.85f);
        if (bloom.isValid())
            g.drawImageAt (bloom, 0, 0, true);
    }

    g.setFont (font);
    g.setColour (kTextShadow);
    // Shadow first, offset one pixel down, then the face over it.
    drawFitted (g, text, area.translated (0, 1));

    g.setColour (colours::litText);
    drawFitted (g, text, area);
}

//==============================================================================
void VorlanLookAndFeel::drawOneDot (juce::Graphics& g, juce::Point<float> centre, float scale, int index, bool lit)
{
    const auto p = dots::dotCentre (centre, scale, index);
    const auto dotRadius = dots::kDotRadius * scale;
    const auto haloRadius = dots::kHaloRadius * scale;
    const auto coreRadius = dots::kCoreToDot * dotRadius;

    // The drop art is stretched to the dot's size; the quality setting stays on g after this call.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto drawArt = [&]
    {
        const auto& art = Art::drop();
        if (art.isValid())
            g.drawImage (art, { p.x - dotRadius, p.y - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius }, juce::RectanglePlacement::stretchToFit);
    };

    // Unlit dots are the art alone, with no halo or core.
    if (! lit)
    {
        drawArt();
        return;
    }

    const auto glow = [] (juce::uint8 alpha)
    { return colours::glow.withAlpha (alpha); };

    // Halo under the art: radial from alpha 0x73 at the centre through 0x33 at 38 percent of the
    // radius to transparent at haloRadius.
    juce::ColourGradient halo (glow (0x73), p, glow (0x00), { p.x + haloRadius, p.y }, true);
    halo.addColour (0.38, glow (0x33));
    g.setGradientFill (halo);
    g.fillEllipse (p.x - haloRadius, p.y - haloRadius, 2.0f * haloRadius, 2.0f * haloRadius);

    drawArt();

    // Core over the art: lit-text colour at the centre, glow at 0xf2 alpha at 55 percent, ending
    // at 0x59 alpha at coreRadius.
    juce::ColourGradient core (colours::litText, p, glow (0x59), { p.x + coreRadius, p.y }, true);
    core.addColour (0.55, glow (0xf2));
    g.setGradientFill (core);
    g.fillEllipse (p.x - coreRadius, p.y - coreRadius, 2.0f * coreRadius, 2.0f * coreRadius);
}

juce::String VorlanLookAndFeel::readingForSteps (int steps)
{
    // tenths is unsigned and holds the magnitude; tenths % 10u is a single digit, so 15 prints
    // "1.5" and 4 prints "0.4".
    const auto tenths = knob::readingTenths (steps);
    const auto number = juce::String (tenths / 10u) + "." + juce::String (tenths % 10u);

    // The sign follows steps; zero gets none.
    if (steps > 0)
        return "+" + number;
    if (steps < 0)
        return "-" + number;
    return number;
}

//==============================================================================
std::optional<juce::Colour> VorlanLookAndFeel::plateOverlay (bool highlighted, bool down)
{
    // Press wins over hover when both hold.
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
        juce::LookAndFeel_V4::drawButtonBackground (g, button, findColour (juce::TextButton::buttonColourId),
                                                    shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());
    // The toggle state picks the on or off plate art.
    const auto& plate = button.getToggleState() ? Art::btnOn() : Art::btnOff();

    if (plate.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The transform maps the art's pixel size onto the button's size; art with no width or
        // height falls back to no scaling.
        const auto stretch = plate.getWidth() > 0 && plate.getHeight() > 0
                               ? juce::AffineTransform::scale (w / static_cast<float> (plate.getWidth()), h / static_cast<float> (plate.getHeight()))
                               : juce::AffineTransform();
        g.drawImageTransformed (plate, stretch);
    }

    if (const auto overlay = plateOverlay (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown))
    {
        g.setColour (*overlay);
        // Inset one pixel on each side with 4-pixel corners; sizes floor at zero for buttons under
        // two pixels.
        g.fillRoundedRectangle (1.0f, 1.0f, std::max (0.0f, w - 2.0f), std::max (0.0f, h - 2.0f), 4.0f);
    }
}

void VorlanLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Non-plate text is drawn by LookAndFeel_V2.
    if (! isPlate (button))
    {
        juce::LookAndFeel_V2::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto font = Art::brandFont (layout::plateFontHeight (static_cast<float> (h)));
    const auto text = button.getButtonText();

    // On plates get lit text; off plates get an engraved label, faded to 0.45 when the button is
    // disabled.
    if (button.getToggleState())
    {
        glowing (g, text, font, { 0, 0, w, h });
        return;
    }

    drawEngravedLabel (g, text, font, { 0, 0, w, h }, 1, engravingAlpha (button.isEnabled()));
}
} // namespace vorlan
