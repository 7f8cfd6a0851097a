/*
 * Renders the glowing reading into a software canvas at physical pixel size and blits a native
 * copy of it on each paint. paint asks willRender, which compares the key of the current physical
 * size with renderedKey, and only then calls render. render draws the lit text and the caption
 * lines into the canvas, uploads it to display and records the key last. drawCaption draws each
 * caption line as a white mask, blooms that mask behind the line and then draws the lit letters
 * over the bloom.
 */
#include "lookandfeel/LitReadout.h"

#include "art/Art.h"
#include "lookandfeel/Bloom.h"
#include "lookandfeel/Canvas.h"
#include "lookandfeel/VorlanLookAndFeel.h"

#include <algorithm>

namespace vorlan
{
LitReadout::LitReadout()
    : font (Art::brandFont (20.0f))
    , captionFont (Art::brandFont (8.0f))
{
    // Both false: neither this component nor any child takes clicks.
    setInterceptsMouseClicks (false, false);
}

LitReadout::~LitReadout() = default;

juce::String LitReadout::keyFor (juce::Rectangle<int> pixelSize) const
{
    // Font heights enter with two decimals, so a height change under 0.005 does not force a
    // render; for example "42", "Hz", 600x400 and heights 20 and 8 give
    // "42|Hz|600x400|20.00|8.00".
    return text + "|" + caption + "|" + juce::String (pixelSize.getWidth()) + "x" + juce::String (pixelSize.getHeight())
         + "|" + juce::String (static_cast<double> (font.getHeight()), 2)
         + "|" + juce::String (static_cast<double> (captionFont.getHeight()), 2);
}

bool LitReadout::willRender (float pixelScale) const
{
    if (getWidth() <= 0 || getHeight() <= 0 || text.isEmpty())
        return false;

    // A missing display forces a render even when the key matches.
    return keyFor (physicalSize (getWidth(), getHeight(), pixelScale)) != renderedKey || ! display.isValid();
}

void LitReadout::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0 || text.isEmpty())
        return;

    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto size = physicalSize (getWidth(), getHeight(), pixelScale);

    if (willRender (pixelScale))
        render (size, pixelScale);

    // Scaling by 1 / pixelScale maps the physical-size image back to component units: at scale 2,
    // a 600x400 image covers a 300x200 component.
    if (display.isValid())
        g.drawImageTransformed (display, juce::AffineTransform::scale (1.0f / pixelScale));
}

void LitReadout::render (juce::Rectangle<int> pixelSize, float pixelScale)
{
    // A canvas of the same size is cleared and reused; any other size gets a fresh image, which
    // starts cleared.
    if (canvas.getBounds() == pixelSize)
        canvas.clear (canvas.getBounds());
    else
        canvas = juce::Image (juce::Image::ARGB, pixelSize.getWidth(), pixelSize.getHeight(), true, juce::SoftwareImageType());

    {
        // Drawn in component units onto the physical-size canvas.
        juce::Graphics gc (canvas);
        // From here on, drawing in component units lands on the canvas at physical resolution.
        gc.addTransform (juce::AffineTransform::scale (pixelScale));
        VorlanLookAndFeel::glowing (gc, text, font, { 0, juce::roundToInt (textOffsetY), getWidth(), getHeight() });
        drawCaption (gc);
    }

    // The key is recorded only after the upload, so it always describes what display holds.
    uploadCanvas (canvas, display);
    renderedKey = keyFor (pixelSize);
}

void LitReadout::drawCaption (juce::Graphics& gc) const
{
    if (caption.isEmpty())
        return;

    juce::StringArray lines;
    lines.addLines (caption);

    const auto w = getWidth();
    const auto h = getHeight();
    const auto lineCount = lines.size();
    const auto fh = captionFont.getHeight();
    const auto top = captionLineHeight * -0.5f * static_cast<float> (lineCount - 1) + captionCentreY;

    // Each line is centred on (w / 2, y + h / 2) in a box with room for its bloom on every side.
    // The bloom is computed at component resolution and enlarged with the canvas; the letters are
    // drawn at physical resolution. Caption lines get no shadow.
    const auto pad = juce::roundToInt (fh / 20.0f * 10.0f);
    const auto wideRadius = std::max (1, juce::roundToInt (fh * 0.188f));
    const auto coreRadius = std::max (1, juce::roundToInt (fh * 0.058f));

    for (int j = 0; j < lineCount; ++j)
    {
        const auto y = juce::roundToInt (static_cast<float> (j) * captionLineHeight + top);
        const auto& line = lines[j];
        // A blank line draws nothing but still keeps its slot, which leaves a gap in the block.
        if (line.isEmpty())
            continue;

        const juce::Rectangle<int> box (-pad, y - pad, w + 2 * pad, h + 2 * pad);
        juce::Image mask (juce::Image::ARGB, box.getWidth(), box.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics mg (mask);
            mg.setFont (captionFont);
            mg.setColour (juce::Colours::white);
            mg.drawFittedText (line, mask.getBounds(), juce::Justification::centred, 1);
        }

        {
            const juce::Graphics::ScopedSaveState saved (gc);
            // The bloom is drawn at (0, 0) in the box's own coordinates; the saved state restores
            // the origin before the letters are drawn in the box.
            gc.setOrigin (box.getTopLeft());
            gc.setColour (colours::glow);
            const auto bloom = pixels::bloomMask (mask, captionGlow, wideRadius, coreRadius, 0.42f, 0.7f);
            // An invalid bloom is skipped, and the letters below are still drawn.
            if (bloom.isValid())
                gc.drawImageAt (bloom, 0, 0, true);
        }

        gc.setFont (captionFont);
        gc.setColour (colours::litText);
        gc.drawFittedText (line, box, juce::Justification::centred, 1);
    }
}
} // namespace vorlan
