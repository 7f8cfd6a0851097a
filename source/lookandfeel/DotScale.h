#pragma once

#include "lookandfeel/EditorGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vorlan
{
namespace dots
{
/** Centre of dot `index`, in component units, on the arc around arcCentre (the geometry is in
    lookandfeel/EditorGeometry.h). */
juce::Point<float> dotCentre (juce::Point<float> arcCentre, float scale, int index) noexcept;
} // namespace dots

/** The scale of 41 dots around the SHIFT knob; the dots between the middle one and litIndex are
    lit. The picture is kept at the display's physical pixel size and each paint is one unscaled
    blit. A change of the lit index redraws only the dots between the old and the new index (and
    the middle); 250 ms after the last such change the next paint redraws the whole scale, which
    the owner triggers by repainting once isFullRedrawDue() says so.

    The owner writes proportion and litIndex (the same knob position, see dots::litIndexFor) and
    then repaints; every redraw lights the dots from litIndex. The scale never takes mouse input.
*/
class DotScale final : public juce::Component
{
public:
    /** A millisecond clock with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    explicit DotScale (Clock clockToUse = &juce::Time::getMillisecondCounterHiRes);
    ~DotScale() override;

    void paint (juce::Graphics& g) override;

    /** The knob's position as a proportion 0..1 of its range, the one litIndex was derived from.
        Written by the owner. */
    float proportion = 0.0f;

    /** Index 0..40 of the dot the lit arc runs to from dot 20; -1 until the owner sets it, and
        until then only the middle dot is lit. */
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
