#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace vorlan
{
/** The knob's two layer images at the display's physical pixel size: the base (the lens with the
    glow trail) under the sparks, and the ring (the brass ring with its turned finish) over them,
    with the ring, finish and lens art they are drawn from, each resampled once per ring size.

    Each layer is keyed by what it shows. A turn of the knob rebuilds them at most every 16 ms
    (and twice their decaying build cost); a change of size or display scale rebuilds them at once.
*/
class KnobLayers final
{
public:
    /** A millisecond clock with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    /** The clock times the rebuilds. */
    explicit KnobLayers (Clock clockToUse);
    ~KnobLayers();

    /** What a knob paint would do to the layer images now. */
    enum class Rebuild
    {
        nothing,    // both keys are current
        deferred,   // a key changed but the throttle puts the rebuild off
        ring,       // the ring layer is drawn again
        baseAndRing // both layers are drawn again
    };

    /** The ring's size in physical pixels for a knob of the given logical width. */
    [[nodiscard]] static int ringPxFor (float width, float pixelScale);

    /** Resamples the ring, finish and lens art for a ring of newRingPx physical pixels; true when
        the size changed (the pointer's frames then follow), false for the same size or one of 0. */
    bool setRingSize (int newRingPx);

    /** What a paint of the knob (its bounds in logical units) at sliderPos would do now: update
        takes the same decision, through the same code, when the paint comes. */
    [[nodiscard]] Rebuild nextRebuild (juce::Rectangle<int> knob, float sliderPos, float pixelScale) const;

    /** Brings the layers up to date for a knob of width x height at sliderPos as nextRebuild
        says, and returns its answer. Call after setRingSize. */
    Rebuild update (int width, int height, float sliderPos, float pixelScale);

    /** Draws the base or the ring layer for a knob whose top left is at (x, y). */
    void drawBase (juce::Graphics& g, int x, int y, float pixelScale) const;
    void drawRing (juce::Graphics& g, int x, int y, float pixelScale) const;

    [[nodiscard]] int getRingPx() const noexcept { return ringPx; }
    [[nodiscard]] const juce::String& getBaseKey() const noexcept { return baseKey; }
    [[nodiscard]] const juce::String& getRingKey() const noexcept { return ringKey; }

private:
    struct Keys
    {
        juce::String base, ring;
    };

    Keys keysFor (int width, int height, float sliderPos, float pixelScale, int sizePx) const;
    bool sameLayerSize (const Keys& keys) const;
    Rebuild decide (const Keys& keys, double now) const;
    void buildBase (int width, int height, float sliderPos, float pixelScale);
    void buildRing (int width, int height, float sliderPos, float pixelScale);

    int ringPx = 0;
    juce::Image ringBgImage, ringActiveImage, lensImage;
    juce::Image baseLayer, ringLayer;
    juce::String baseKey, ringKey;
    double lastBuildMs = 0.0;
    double buildCostMs = 0.0;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobLayers)
};
} // namespace vorlan
