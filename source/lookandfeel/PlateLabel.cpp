/*
 * Draws the lip first, shifted down by lipDrop, then the cut letters in the unshifted box, so the
 * cut covers all of the lip but its lower edge.
 */
#include "lookandfeel/PlateLabel.h"

#include "art/Art.h"

namespace vorlan
{
void drawEngravedLabel (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> box,
                        int lipDrop, float alpha)
{
    // With alpha 0.45 the lip is drawn at about 0.26 opacity.
    constexpr float lipOpacity = 0.58f;
    g.setFont (font);
    g.setColour (colours::lip.withAlpha (lipOpacity * alpha));
    g.drawFittedText (text, box.translated (0, lipDrop), juce::Justification::centred, 1);
    g.setColour (colours::cut.withAlpha (alpha));
    g.drawFittedText (text, box, juce::Justification::centred, 1);
}
} // namespace vorlan
