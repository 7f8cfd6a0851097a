#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vorlan
{
/** Geometry of the dot scale: 41 dots on a 260-degree arc open at the top, dot 20 at the bottom.
    Lengths are in units of the scale's design width; multiply by `scale` (component width /
    kDesignWidth) for component units. */
namespace dots
{
constexpr int kCount = 41;
constexpr int kMiddle = 20;
constexpr float kDesignWidth = 320.4947f;
constexpr float kArcRadius = 151.0023f;
constexpr float kDotRadius = 5.82095f;
constexpr float kHaloRadius = 6.1634f;
constexpr float kCoreToDot = 0.5588f;

/** Centre of dot `index`, in component units, on the arc around arcCentre. */
juce::Point<float> dotCentre (juce::Point<float> arcCentre, float scale, int index) noexcept;

/** The knob proportion (0 to 1) as a step count, twentieths of a semitone from the middle, rounded
    half away from zero and clamped to -240 .. 240; a proportion that is not a finite number counts
    as the middle. */
int stepsFor (float proportion) noexcept;

/** The index of the dot that the lit arc runs to from dot 20 for a knob proportion: 0 at the low
    end, 20 in the middle, 40 at the top; the first dot beside the middle lights at 6 steps and
    each further dot needs 12 more. */
int litIndexFor (float proportion) noexcept;
} // namespace dots

/** The scale of 41 dots around the SHIFT knob; the dots between the middle one and litIndex are
    lit. The picture is kept at the display's physical pixel size and each paint is one unscaled
    blit. A change of the lit index redraws only the dots between the old and the new index (and
    the middle); 250 ms after the last such change the next paint redraws the whole scale, which
    the owner triggers by repainting once isFullRedrawDue() says so.

    The owner writes proportion and litIndex (the same knob position, see dots::litIndexFor) and
    then repaints. The scale never takes mouse input.
*/
class DotScale final : public juce::Component
{
public:
    /** A millisecond clock with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    explicit DotScale (Clock clockToUse = &juce::Time::getMillisecondCounterHiRes);
    ~DotScale() override;

    void paint (juce::Graphics& g) override;

    /** The knob's position as a proportion 0..1 of its range; a whole redraw lights the dots from
        this. Written by the owner. */
    float proportion = 0.0f;

    /** Index 0..40 of the dot the lit arc runs to from dot 20; -1 until the owner sets it. */
    int litIndex = -1;

    //==============================================================================
    /** What the next paint will do to the picture before blitting it. */
    enum class Redraw
    {
        nothing,      // the picture is current
        whole,        // drawn whole: new size or display scale, or never drawn for a lit index
        dots,         // the dots firstDot..lastDot are cleared and drawn again
        delayedWhole  // the redraw due 250 ms after the last change of the lit index
    };

    struct Plan
    {
        Redraw redraw = Redraw::nothing;
        int firstDot = 0, lastDot = -1;
    };

    /** What a paint at this physical pixel scale would do now. */
    [[nodiscard]] Plan nextRedraw (float pixelScale) const;

    /** The clock time (milliseconds) at which the whole scale is due to be redrawn; 0 when none
        is pending. */
    [[nodiscard]] double getFullRedrawAt() const noexcept { return fullRedrawAt; }

    /** True once a pending whole redraw is due: the owner should repaint the scale. */
    [[nodiscard]] bool isFullRedrawDue() const;

private:
    void drawWhole (float pixelScale);
    void drawDots (int first, int last, float pixelScale);

    juce::Image canvas;          // ARGB software image at physical size: the drawn dots
    juce::Image display;         // native copy of canvas, blitted on paint
    bool needsUpload = true;     // canvas changed since it was copied into display
    int drawnIndex = -2;         // the litIndex canvas was drawn for; negative: draw it whole
    double fullRedrawAt = 0.0;   // clock time of the pending whole redraw; 0 = none
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DotScale)
};
} // namespace vorlan
