#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlan
{
/** The knob's pointer: the 27 filmstrip frames brought to the ring's physical pixel size, and the
    pointer as last composed into a square image that each paint blits while the knob stands
    still. A pointer that would not fit the square is drawn straight into the knob's context.
*/
class PointerCache final
{
public:
    PointerCache();
    ~PointerCache();

    /** The two filmstrip frames a pointer position blends, the turn (degrees, clockwise) that
        carries each to the pointer's angle and the opacity of the upper one. */
    struct Blend
    {
        int lower = 0, upper = 0;
        float lowerTurn = 0.0f, upperTurn = 0.0f;
        float mix = 0.0f;
        bool drawsUpper = false; // the upper frame differs and mix is above 0.002
    };

    static Blend blendFor (float sliderPos);

    /** Cuts the filmstrip into frames resampled for a ring of ringPx physical pixels. */
    void rebuildFrames (int ringPx);

    /** Draws the pointer for a knob centred at centre (in g's logical units) with the given design
        unit and physical pixel scale: the two frames nearest to sliderPos, each turned to the exact
        angle, the upper one laid over the lower with the fraction between them as opacity. */
    void drawIndex (juce::Graphics& g, juce::Point<float> centre, float unit, float sliderPos, float pixelScale) const;

    /** Draws the pointer as drawIndex does, through the cached square when it fits: composed
        anew when willCompose says so, otherwise blitted. */
    void draw (juce::Graphics& g, juce::Point<float> centre, float unit, float sliderPos, float pixelScale);

    /** True when a knob paint now would compose the pointer anew rather than blit the cached one. */
    [[nodiscard]] bool willCompose (juce::Rectangle<int> knob, float sliderPos, float pixelScale) const;

    [[nodiscard]] int getFrameCount() const noexcept { return frames.size(); }
    [[nodiscard]] juce::Rectangle<int> getFrameSize() const;
    [[nodiscard]] int getPad() const noexcept { return pad; }
    [[nodiscard]] const juce::String& getKey() const noexcept { return key; }

private:
    /** Where the composed pointer goes, in physical pixels, and under which key. */
    struct Square
    {
        bool cached = false; // false: the pointer is drawn straight into the knob's context
        int x = 0, y = 0;
        juce::String key;
    };

    /** What a paint does: the square, and whether the pointer is composed into it anew. */
    struct Plan
    {
        Square square;
        bool composes = false;
    };

    Square squareFor (juce::Point<float> centre, float unit, float sliderPos, float pixelScale) const;
    Plan planFor (juce::Point<float> centre, float unit, float sliderPos, float pixelScale) const;

    juce::Array<juce::Image> frames;
    int pad = 0;
    juce::Image scratch, layer;
    juce::String key;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PointerCache)
};
} // namespace vorlan
