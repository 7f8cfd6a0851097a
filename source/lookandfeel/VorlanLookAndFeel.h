#pragma once

#include "lookandfeel/KnobLayers.h"
#include "lookandfeel/PointerCache.h"
#include "lookandfeel/Sparks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace vorlan
{
/** The editor's look-and-feel: it draws the SHIFT knob and the brass plate toggles, and holds the
    drawing routines the editor's components share (lit text with its bloom, one dot of the dot
    scale, the text of a shift reading), which read and write no state and are static.

    The knob is drawn from layered art, each layer brought once to the display's physical pixel
    size and cached: the base layer (lens and glow trail, KnobLayers), the sparks rising in the
    lens (Sparks), the ring layer (ring and turned finish, KnobLayers) and the pointer cross-faded
    from a filmstrip (PointerCache). The look-and-feel owns one of each and forwards the
    framework's draw calls to them.
*/
class VorlanLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    /** A millisecond clock with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    /** The clock times the layer rebuilds and moves the sparks. */
    explicit VorlanLookAndFeel (Clock clockToUse = &juce::Time::getMillisecondCounterHiRes);
    ~VorlanLookAndFeel() override;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Draws the knob into (x, y, width, height); only sliderPos of the slider is used, the angular
        range is fixed. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** Set when the last knob paint drew stale layers because of the rebuild throttle: the knob
        must be painted again. */
    bool repaintPending = false;

    //==============================================================================
    /** The knob's parts. */
    [[nodiscard]] const KnobLayers& knobLayers() const noexcept { return layers; }
    [[nodiscard]] const PointerCache& pointerCache() const noexcept { return pointer; }
    [[nodiscard]] Sparks& sparks() noexcept { return sparkField; }
    [[nodiscard]] const Sparks& sparks() const noexcept { return sparkField; }

    /** What the knob's caches hold. */
    struct KnobCaches
    {
        int ringPx = 0;
        int frames = 0;
        juce::Rectangle<int> frameSize;
        int pointerPad = 0;
        juce::String baseKey, ringKey, pointerKey;
        float spawnCredit = 0.0f;
        double sparkClockMs = 0.0;
    };

    [[nodiscard]] KnobCaches knobCaches() const;

    //==============================================================================
    /** The colour laid over a plate button: dark while down, light while hovered, none otherwise. */
    static std::optional<juce::Colour> plateOverlay (bool highlighted, bool down);

    /** The opacity of an engraved (off) plate label. */
    static float engravingAlpha (bool enabled);

    //==============================================================================
    /** Draws one line of text lit: a soft bloom in the glow colour under the letters, a dark
        shadow one pixel below them and the letters in the lit-text colour, all fitted to area
        (in g's coordinates) and centred. An empty area draws nothing. The bloom is computed at
        the area's size in g's units. Leaves g's font and colour changed. */
    static void glowing (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area);

    /** Draws dot `index` (0 to 40) of the dot scale around centre, in component units, at the given
        scale (component width / dots::kDesignWidth): lit dots get a warm halo and a bright core
        over the drilled-hole art. */
    static void drawOneDot (juce::Graphics& g, juce::Point<float> centre, float scale, int index, bool lit);

    /** The reading of a step count (twentieths of a semitone): steps / 20 with exactly one
        decimal, halves rounded away from zero, and a sign unless it is zero ("+1.5", "-0.4",
        "0.0"). */
    static juce::String readingForSteps (int steps);

private:
    KnobLayers layers;
    PointerCache pointer;
    Sparks sparkField;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanLookAndFeel)
};
} // namespace vorlan
