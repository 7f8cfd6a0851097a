#pragma once

#include "lookandfeel/Resampler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <optional>

namespace vorlan
{
/** The editor's look-and-feel, and the home of the drawing routines its components share: the
    Lanczos resampler that brings art to the display's pixel size, the brand font, lit text with
    its bloom, one dot of the dot scale and the text of a shift reading. The shared routines read
    and write no state; they are static.

    It draws the SHIFT knob from layered art (lens with the glow trail, sparks rising in the lens,
    the ring with its turned finish, the pointer cross-faded from a filmstrip), each brought once
    to the display's physical pixel size and cached, and the brass plate toggles.
*/
class VorlanLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    /** The filter plan of one axis of a resampling. */
    using Taps = pixels::Taps;

    /** A millisecond clock with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    /** One spark rising in the knob's lens. Positions are in design units from the knob centre,
        y downwards. */
    struct Spark
    {
        float x = 0.0f, y = 0.0f;      // offset from the centre
        float vx = 0.0f, vy = 0.0f;    // units per second; negative vy rises
        float age = 0.0f, life = 0.0f; // seconds
        float size = 1.0f;             // 0.85 to 2.45
        float brightness = 1.0f;       // 0.55 to 1
    };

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

    /** Draws the pointer for a knob centred at centre (in g's logical units) with the given design
        unit and physical pixel scale: the two frames nearest to sliderPos, each turned to the exact
        angle, the upper one laid over the lower with the fraction between them as opacity. */
    void drawIndex (juce::Graphics& g, juce::Point<float> centre, float unit, float sliderPos, float pixelScale);

    /** Live sparks in the lens, oldest first, at most 16. The editor keeps repainting while any live. */
    juce::Array<Spark> sparks;

    /** Output level 0..1 written by the editor; sets the spark birth rate. */
    float level = 0.0f;

    /** Set when the last knob paint drew stale layers because of the rebuild throttle: the knob
        must be painted again. */
    bool repaintPending = false;

    /** Restarts the spark random source from seed, for a repeatable sequence of sparks. */
    void seedSparks (juce::int64 seed);

    //==============================================================================
    /** The two filmstrip frames a pointer position blends, the turn (degrees, clockwise) that
        carries each to the pointer's angle and the opacity of the upper one. */
    struct PointerBlend
    {
        int lower = 0, upper = 0;
        float lowerTurn = 0.0f, upperTurn = 0.0f;
        float mix = 0.0f;
        bool drawsUpper = false; // the upper frame differs and mix is above 0.002
    };

    static PointerBlend pointerBlendFor (float sliderPos);

    /** Fade in over the first tenth of a spark's life and out over the last 55 percent, 0..1. */
    static float sparkFade (const Spark& spark);

    /** 1 within 52 units of the centre, falling to 0 at 78. */
    static float sparkEdge (const Spark& spark);

    /** The colour laid over a plate button: dark while down, light while hovered, none otherwise. */
    static std::optional<juce::Colour> plateOverlay (bool highlighted, bool down);

    /** The opacity of an engraved (off) plate label. */
    static float engravingAlpha (bool enabled);

    //==============================================================================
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

    /** What a knob paint would do to the layer images now. */
    enum class LayerRebuild
    {
        nothing,    // both keys are current
        deferred,   // a key changed but the throttle puts the rebuild off
        ring,       // the ring layer is drawn again
        baseAndRing // both layers are drawn again
    };

    [[nodiscard]] LayerRebuild nextLayerRebuild (juce::Rectangle<int> knob, float sliderPos, float pixelScale) const;

    /** True when a knob paint now would compose the pointer anew rather than blit the cached one. */
    [[nodiscard]] bool pointerWillCompose (juce::Rectangle<int> knob, float sliderPos, float pixelScale) const;

    //==============================================================================
    /** src resampled to width x height (both at least 1) with a separable Lanczos filter, as an
        ARGB software image; a source already at that size comes back as the same image, a null
        source as a null image. */
    static juce::Image resample (const juce::Image& src, int width, int height);

    /** The filter plan for mapping srcSize samples onto dstSize samples (both at least 1). */
    static Taps planTaps (int srcSize, int dstSize);

    //==============================================================================
    /** The embedded brand typeface (Black Ops One) at the given height. The typeface is made once
        per process and shared by every font made from it. */
    static juce::Font brandFont (float height);

    /** Draws one line of text lit: a soft bloom in the glow colour under the letters, a dark
        shadow one pixel below them and the letters in the lit-text colour, all fitted to area
        (in g's coordinates) and centred. An empty area draws nothing. The bloom is computed at
        the area's size in g's units. Leaves g's font and colour changed. */
    static void glowing (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area);

    /** A single-channel bloom of the same size as mask (white text on transparent): a wide blur
        of the mask's coverage counted twice and a core blur counted once, screen-blended. */
    static juce::Image bloomMask (const juce::Image& mask, float strength, int wideRadius, int coreRadius, float wideGain, float coreGain);

    /** An approximate Gaussian blur of byte 0 of every pixel, in place: three box blurs. */
    static void softenAlpha (juce::Image& image, float sigma);

    //==============================================================================
    /** Draws dot `index` (0 to 40) of the dot scale around centre, in component units, at the given
        scale (component width / dots::kDesignWidth): lit dots get a warm halo and a bright core over the
        drilled-hole art. */
    static void drawOneDot (juce::Graphics& g, juce::Point<float> centre, float scale, int index, bool lit);

    /** The reading of a step count (twentieths of a semitone): steps / 20 with exactly one
        decimal, halves rounded away from zero, and a sign unless it is zero ("+1.5", "-0.4",
        "0.0"). */
    static juce::String readingForSteps (int steps);

private:
    struct Keys
    {
        juce::String base, ring;
    };

    struct PointerSquare
    {
        bool cached = false; // false: the pointer is drawn straight into the knob's context
        int x = 0, y = 0;
        juce::String key;
    };

    int ringPxFor (float width, float pixelScale) const;
    bool sameLayerSize (const Keys& keys) const;
    Keys keysFor (int width, int height, float sliderPos, float pixelScale, int sizePx) const;
    void updateSizeCaches (int newRingPx);
    void rebuildPointerFrames();
    void buildBaseLayer (int width, int height, float sliderPos, float pixelScale);
    void buildRingLayer (int width, int height, float sliderPos, float pixelScale);
    PointerSquare pointerSquareFor (juce::Point<float> centre, float unit, float sliderPos, float pixelScale) const;
    void drawPointer (juce::Graphics& g, juce::Point<float> centre, float unit, float sliderPos, float pixelScale);
    void moveSparks();
    void drawSparks (juce::Graphics& g, juce::Point<float> centre, float unit) const;

    juce::Random sparkRng;
    double sparkClockMs = 0.0;
    float spawnCredit = 0.0f;
    int ringPx = 0;
    juce::Image ringBgImage, ringActiveImage;
    juce::Array<juce::Image> pointerFrames;
    juce::Image lensImage;
    int pointerPad = 0;
    juce::Image pointerScratch, pointerLayer;
    juce::String pointerKey;
    juce::Image baseLayer, ringLayer;
    juce::String baseKey, ringKey;
    double lastBuildMs = 0.0;
    double buildCostMs = 0.0;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanLookAndFeel)
};
} // namespace vorlan
