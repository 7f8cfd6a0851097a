#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
/** The glowing reading over the knob: a large lit number and, under it, small lit caption lines.
    The picture is rendered once at the display's physical pixel size and each paint blits it; it
    is rendered again only when its key changes: the text, the caption, the pixel size and the
    two font heights. Offsets, line height and glow strength are not in the key: they are set
    together with the fonts on layout.

    The owner writes the public fields and then repaints. Nothing is drawn while text is empty.
    Clicks pass through to the knob below.
*/
class LitReadout final : public juce::Component
{
public:
    LitReadout();
    ~LitReadout() override;

    void paint (juce::Graphics& g) override;

    /** True when a paint at this physical pixel scale would render the picture afresh rather
        than blit the one it has. */
    [[nodiscard]] bool willRender (float pixelScale) const;

    juce::String text;              // the main reading
    juce::Font font;                // font of the main reading
    float textOffsetY = 0.0f;       // the reading's box moved down by this, in component units
    juce::String caption;           // caption lines, separated by new lines; may be empty
    juce::Font captionFont;         // font of the caption lines
    float captionCentreY = 0.0f;    // middle of the caption block below the component's centre
    float captionLineHeight = 0.0f; // distance between consecutive caption lines
    float captionGlow = 0.45f;      // bloom strength of the caption lines

private:
    juce::String keyFor (juce::Rectangle<int> pixelSize) const;
    void render (juce::Rectangle<int> pixelSize, float pixelScale);
    void drawCaption (juce::Graphics& gc) const;

    juce::String renderedKey; // the key of the picture in canvas and display
    juce::Image canvas;       // ARGB software image at physical size: the rendered picture
    juce::Image display;      // native copy of canvas, blitted on paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LitReadout)
};
} // namespace vorlan
