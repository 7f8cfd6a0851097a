/*
 * Draws the dot scale into an ARGB software canvas at physical pixel size and blits a native copy
 * of it on every paint. nextRedraw compares the canvas's size and drawnIndex with the current
 * litIndex to pick a plan. paint carries the plan out, moves drawnIndex and the pending
 * whole-redraw time, and uploads the canvas only after a draw has set needsUpload. A partial
 * redraw clears and repaints just the cells of the affected dots, and schedules a whole redraw 250
 * ms later.
 */
#include "lookandfeel/DotScale.h"

#include "lookandfeel/Canvas.h"
#include "lookandfeel/VorlanLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlan
{
namespace dots
{
juce::Point<float> dotCentre (juce::Point<float> arcCentre, float scale, int index) noexcept
{
    // Dot 0 at the arc's start (upper right), 6.5 degrees apart, clockwise on screen.
    const auto degrees = static_cast<float> (index) / static_cast<float> (kCount - 1) * -static_cast<float> (knob::kTravelDegrees)
                       + static_cast<float> (knob::kArcStartDegrees);
    // Degrees to radians. Dot 0 sits at 40.15 degrees, dot 20 at 40.15 - 130 = -89.85 (just off
    // straight down) and dot 40 at -219.85; y is subtracted because screen y grows downwards.
    const auto theta = degrees * 0.017453292f;
    const auto radius = kArcRadius * scale;
    return { arcCentre.x + radius * std::cos (theta), arcCentre.y - radius * std::sin (theta) };
}
} // namespace dots

namespace
{
constexpr double kFullRedrawDelayMs = 250.0;

/** Whether dot index lies on the lit arc from the middle to litTo; with no lit index set
    (negative), the middle alone. */
bool isLit (int index, int litTo) noexcept
{
    // For litTo 25, dots 20 to 25 are lit; for litTo 14, dots 14 to 20; a negative litTo lights
    // dot 20 alone.
    if (litTo < 0)
        litTo = dots::kMiddle;
    return std::min (litTo, dots::kMiddle) <= index && index <= std::max (litTo, dots::kMiddle);
}
} // namespace

DotScale::DotScale (Clock clockToUse)
    : clock (std::move (clockToUse))
{
    // paint and isFullRedrawDue both call the clock, so it must be set.
    jassert (clock != nullptr);
    setInterceptsMouseClicks (false, false);
}

DotScale::~DotScale() = default;

DotScale::Plan DotScale::nextRedraw (float pixelScale) const
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return {};

    // A missing or mis-sized canvas, or a negative drawnIndex, outranks every other plan.
    if (canvas.isNull() || canvas.getBounds() != physicalSize (getWidth(), getHeight(), pixelScale) || drawnIndex < 0)
        return { Redraw::whole };

    if (litIndex != drawnIndex)
    {
        // Everything between the old and the new end of the lit arc, and the middle dot.
        const auto lo = std::min ({ drawnIndex, litIndex, dots::kMiddle });
        const auto hi = std::max ({ drawnIndex, litIndex, dots::kMiddle });
        // Example: drawnIndex 25 and litIndex 18 give dots 18 to 25. The clamp keeps the range
        // inside 0..40 whatever the owner wrote into litIndex.
        return { Redraw::dots, std::max (lo, 0), std::min (hi, dots::kCount - 1) };
    }

    // Checked only while the lit index is unchanged, so a knob that is still turning keeps getting
    // partial redraws.
    if (isFullRedrawDue())
        return { Redraw::delayedWhole };

    return {};
}

bool DotScale::isFullRedrawDue() const
{
    return fullRedrawAt > 0.0 && clock() >= fullRedrawAt;
}

void DotScale::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto size = physicalSize (getWidth(), getHeight(), pixelScale);
    const auto plan = nextRedraw (pixelScale);

    switch (plan.redraw)
    {
        case Redraw::whole:
            if (canvas.isNull() || canvas.getBounds() != size)
            {
                canvas = juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
                drawnIndex = -2;
                needsUpload = true;
            }
            else
            {
                // Drawn over an earlier picture: translucent halos must not pile up.
                canvas.clear (canvas.getBounds());
            }
            drawWhole (pixelScale);
            drawnIndex = litIndex;
            break;

        case Redraw::dots:
            drawDots (plan.firstDot, plan.lastDot, pixelScale);
            drawnIndex = litIndex;
            // Every partial redraw pushes the whole redraw 250 ms past itself.
            fullRedrawAt = clock() + kFullRedrawDelayMs;
            break;

        case Redraw::delayedWhole:
            // Clearing the pending time first stops isFullRedrawDue from asking for more repaints.
            fullRedrawAt = 0.0;
            canvas.clear (canvas.getBounds());
            drawWhole (pixelScale);
            break;

        case Redraw::nothing:
            break;
    }

    if (needsUpload)
    {
        uploadCanvas (canvas, display);
        needsUpload = false;
    }

    // Scaled by 1 / pixelScale so that each canvas pixel lands on one physical pixel.
    if (display.isValid())
        g.drawImageTransformed (display, juce::AffineTransform::scale (1.0f / pixelScale));
}

void DotScale::drawWhole (float pixelScale)
{
    const auto scale = static_cast<float> (getWidth()) / dots::kDesignWidth;
    const juce::Point<float> centre (static_cast<float> (getWidth()) * 0.5f, static_cast<float> (getHeight()) * 0.5f);
    juce::Graphics gc (canvas);
    // The dots are drawn in component units; this transform puts them onto the physical-pixel
    // canvas.
    gc.addTransform (juce::AffineTransform::scale (pixelScale));
    for (int j = 0; j < dots::kCount; ++j)
        VorlanLookAndFeel::drawOneDot (gc, centre, scale, j, isLit (j, litIndex));

    needsUpload = true;
}

void DotScale::drawDots (int first, int last, float pixelScale)
{
    const auto scale = static_cast<float> (getWidth()) / dots::kDesignWidth;
    const juce::Point<float> centre (static_cast<float> (getWidth()) * 0.5f, static_cast<float> (getHeight()) * 0.5f);
    const auto halo = dots::kHaloRadius * scale;

    for (auto j = first; j <= last; ++j)
    {
        // The dot's cell: its halo's square, out to whole physical pixels.
        const auto p = dots::dotCentre (centre, scale, j);
        const auto left = (p.x - halo) * pixelScale;
        const auto top = (p.y - halo) * pixelScale;
        const auto x0 = static_cast<int> (std::floor (left));
        const auto y0 = static_cast<int> (std::floor (top));
        // Example: with scale 1 and pixelScale 2, a dot centred at x = 100 has left 187.67, so x0
        // = 187 and x1 = ceil(212.33) = 213.
        const auto x1 = static_cast<int> (std::ceil (left + 2.0f * halo * pixelScale));
        const auto y1 = static_cast<int> (std::ceil (top + 2.0f * halo * pixelScale));
        canvas.clear ({ x0, y0, x1 - x0, y1 - y0 });

        juce::Graphics gc (canvas);
        gc.addTransform (juce::AffineTransform::scale (pixelScale));
        VorlanLookAndFeel::drawOneDot (gc, centre, scale, j, isLit (j, litIndex));
    }

    needsUpload = true;
}
} // namespace vorlan
