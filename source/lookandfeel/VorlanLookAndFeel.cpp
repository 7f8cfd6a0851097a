#include "lookandfeel/VorlanLookAndFeel.h"

#include "BinaryData.h"
#include "art/Art.h"
#include "lookandfeel/Bloom.h"
#include "lookandfeel/DotScale.h"
#include "lookandfeel/KnobGeometry.h"

namespace vorlan
{
namespace
{
const juce::Colour kTextShadow { 0xb25c3406 };

void drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.drawFittedText (text, area, juce::Justification::centred, 1);
}
} // namespace

juce::Image VorlanLookAndFeel::resample (const juce::Image& src, int width, int height)
{
    return pixels::resample (src, width, height);
}

VorlanLookAndFeel::Taps VorlanLookAndFeel::planTaps (int srcSize, int dstSize)
{
    return pixels::planTaps (srcSize, dstSize);
}

juce::Image VorlanLookAndFeel::bloomMask (const juce::Image& mask, float strength, int wideRadius, int coreRadius, float wideGain, float coreGain)
{
    return pixels::bloomMask (mask, strength, wideRadius, coreRadius, wideGain, coreGain);
}

void VorlanLookAndFeel::softenAlpha (juce::Image& image, float sigma)
{
    pixels::softenAlpha (image, sigma);
}

//==============================================================================
juce::Font VorlanLookAndFeel::brandFont (float height)
{
    // Made from the embedded font file on the first call and kept until the process ends.
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::BlackOpsOneRegular_ttf,
                                                                                          static_cast<std::size_t> (BinaryData::BlackOpsOneRegular_ttfSize));
    if (typeface == nullptr)
        return juce::Font (juce::FontOptions (height));

    return juce::Font (juce::FontOptions (typeface).withHeight (height));
}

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
        const auto bloom = bloomMask (mask, 1.0f, 9, 3, 0.55f, 0.85f);
        if (bloom.isValid())
            g.drawImageAt (bloom, 0, 0, true);
    }

    g.setFont (font);
    g.setColour (kTextShadow);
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

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto drawArt = [&]
    {
        const auto& art = Art::drop();
        if (art.isValid())
            g.drawImage (art, { p.x - dotRadius, p.y - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius }, juce::RectanglePlacement::stretchToFit);
    };

    if (! lit)
    {
        drawArt();
        return;
    }

    const auto glow = [] (juce::uint8 alpha)
    { return colours::glow.withAlpha (alpha); };

    juce::ColourGradient halo (glow (0x73), p, glow (0x00), { p.x + haloRadius, p.y }, true);
    halo.addColour (0.38, glow (0x33));
    g.setGradientFill (halo);
    g.fillEllipse (p.x - haloRadius, p.y - haloRadius, 2.0f * haloRadius, 2.0f * haloRadius);

    drawArt();

    juce::ColourGradient core (colours::litText, p, glow (0x59), { p.x + coreRadius, p.y }, true);
    core.addColour (0.55, glow (0xf2));
    g.setGradientFill (core);
    g.fillEllipse (p.x - coreRadius, p.y - coreRadius, 2.0f * coreRadius, 2.0f * coreRadius);
}

juce::String VorlanLookAndFeel::readingForSteps (int steps)
{
    const auto tenths = knob::readingTenths (steps);
    const auto number = juce::String (tenths / 10u) + "." + juce::String (tenths % 10u);

    if (steps > 0)
        return "+" + number;
    if (steps < 0)
        return "-" + number;
    return number;
}
} // namespace vorlan
