/*
 * Cuts the pointer filmstrip into frames resampled for the ring size and draws the pointer as a
 * blend of the two frames nearest its angle, each turned to the exact angle. rebuildFrames must
 * run first: it fills frames and sets pad from the largest frame diagonal. draw asks planFor for a
 * square; a pointer that does not fit is drawn straight into the context, a changed key composes
 * the pointer into scratch and uploads it to layer, and layer is then blitted. willCompose makes
 * the same decision through planFor without drawing.
 */
#include "lookandfeel/PointerCache.h"

#include "art/Art.h"
#include "lookandfeel/Canvas.h"
#include "lookandfeel/EditorGeometry.h"
#include "lookandfeel/Resampler.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
using namespace knob;

// Extra pixels added to the largest frame diagonal, so any turn of a frame stays inside the
// square.
constexpr int kPadMargin = 8;

/** Where frame f is drawn: its logical rectangle before the turn, and the turn about the centre
    that carries it from its own angle to the pointer's. */
struct Placement
{
    juce::Rectangle<float> area;
    juce::AffineTransform transform;
};

// The offset gives only a direction, scaled to kPointerRadius and then to logical units by unit;
// frame sizes are divided by pixelScale into logical units, and the transform scales physical
// pixels down, moves the frame to its top left and turns it about the centre.
Placement placementOf (const juce::Image& frame, int f, float turnDegrees, juce::Point<float> centre, float unit, float pixelScale)
{
    const auto& offset = kPointerOffsets[static_cast<std::size_t> (f)];
    juce::Point<float> direction { offset.x, offset.y };
    const auto length = direction.getDistanceFromOrigin();
    // An offset shorter than 0.001 is left unscaled, which avoids dividing by a length near zero.
    if (length >= 0.001f)
        direction *= kPointerRadius / length;

    const auto width = static_cast<float> (frame.getWidth()) / pixelScale;
    const auto height = static_cast<float> (frame.getHeight()) / pixelScale;
    const auto topLeft = centre + direction * unit - juce::Point<float> (width, height) / 2.0f;
    const auto turn = juce::AffineTransform::rotation (juce::degreesToRadians (turnDegrees), centre.x, centre.y);

    return { { topLeft.x, topLeft.y, width, height },
             juce::AffineTransform::scale (1.0f / pixelScale).translated (topLeft).followedBy (turn) };
}
} // namespace

PointerCache::PointerCache() = default;
PointerCache::~PointerCache() = default;

PointerCache::Blend PointerCache::blendFor (float sliderPos)
{
    constexpr auto lastFrame = static_cast<double> (kFrameCount - 1);
    const auto angle = kTravelDegrees * static_cast<double> (positionOrCentre (sliderPos)) + kFirstFrameDegrees;
    // d is the position counted in frames: at d = 3.4 the blend uses frames 3 and 4 with mix 0.4,
    // turning frame 3 forward by 0.4 of a step and frame 4 back by 0.6 of a step.
    const auto d = (angle - kFirstFrameDegrees) / kFrameStepDegrees;
    const auto e = std::floor (d);

    Blend blend;
    blend.lower = static_cast<int> (juce::jlimit (0.0, lastFrame, e));
    // Upper is clamped to lastFrame - 1 before the + 1, so it never passes the last frame; from
    // the last frame on, upper equals lower and only one frame is drawn.
    blend.upper = static_cast<int> (juce::jlimit (0.0, lastFrame - 1.0, e)) + 1;
    blend.lowerTurn = static_cast<float> (angle - (kFrameStepDegrees * blend.lower + kFirstFrameDegrees));
    blend.upperTurn = static_cast<float> (angle - (kFrameStepDegrees * blend.upper + kFirstFrameDegrees));
    blend.mix = static_cast<float> (juce::jlimit (0.0, 1.0, d - blend.lower));
    // Below frame 0, mix clamps to 0, so only frame 0 is drawn, turned back by the shortfall.
    blend.drawsUpper = blend.upper != blend.lower && blend.mix > 0.002f;
    return blend;
}

void PointerCache::rebuildFrames (int ringPx)
{
    frames.clear();

    const auto& strip = Art::ringPtr();
    if (! strip.isValid())
        return;

    const auto stripWidth = strip.getWidth();
    // Integer division: any rows left over below the last whole frame are never used.
    const auto frameHeight = strip.getHeight() / kFrameCount;
    const auto k = static_cast<float> (ringPx) / kStripScale;
    // At least one pixel on each side, so even a tiny ring gets usable frames.
    const auto frameWidthPx = std::max (1, juce::roundToInt (static_cast<float> (stripWidth) * k));
    const auto frameHeightPx = std::max (1, juce::roundToInt (static_cast<float> (frameHeight) * k));

    auto diagonal = 0.0f;
    for (int f = 0; f < kFrameCount; ++f)
    {
        const auto frame = strip.getClippedImage ({ 0, f * frameHeight, stripWidth, frameHeight }).createCopy();
        frames.add (pixels::resample (frame, frameWidthPx, frameHeightPx));

        const auto& added = frames.getReference (f);
        // The largest diagonal bounds a frame turned to any angle.
        diagonal = std::max (diagonal, std::hypot (static_cast<float> (added.getWidth()), static_cast<float> (added.getHeight())));
    }

    // A 30x40 frame, for example, has a diagonal of 50 and so gives pad 58.
    pad = juce::roundToInt (diagonal) + kPadMargin;
}

void PointerCache::drawIndex (juce::Graphics& g, juce::Point<float> centre, float unit, float sliderPos, float pixelScale) const
{
    // No frames, because the strip was invalid or never cut, means nothing is drawn.
    if (frames.isEmpty())
        return;

    const auto blend = blendFor (sliderPos);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto draw = [&] (int f, float turn)
    {
        const auto& frame = frames.getReference (f);
        if (frame.isValid())
            g.drawImageTransformed (frame, placementOf (frame, f, turn, centre, unit, pixelScale).transform);
    };

    g.setOpacity (1.0f);
    draw (blend.lower, blend.lowerTurn);

    if (blend.drawsUpper)
    {
        g.setOpacity (blend.mix);
        draw (blend.upper, blend.upperTurn);
    }

    // Opacity goes back to 1 so later drawing into g is not faded by mix.
    g.setOpacity (1.0f);
}

PointerCache::Square PointerCache::squareFor (juce::Point<float> centre, float unit, float sliderPos, float pixelScale) const
{
    // pad is 0 until rebuildFrames has cut frames, so no square is offered before that.
    if (frames.isEmpty() || pad <= 0)
        return {};

    const auto blend = blendFor (sliderPos);
    juce::Rectangle<float> covered;
    // Both frames count even when the upper one is not drawn, so the square also covers the frame
    // a small move would bring in.
    for (const auto& [f, turn] : { std::pair { blend.lower, blend.lowerTurn }, std::pair { blend.upper, blend.upperTurn } })
    {
        const auto area = placementOf (frames.getReference (f), f, turn, centre, unit, pixelScale).area;
        covered = covered.getUnion (area.transformedBy (juce::AffineTransform::rotation (juce::degreesToRadians (turn), centre.x, centre.y)));
    }

    if (covered.isEmpty())
        return {};

    // The square is centred on the covered area in physical pixels; pad / 2 rounds down.
    const auto x = juce::roundToInt (covered.getCentreX() * pixelScale) - pad / 2;
    const auto y = juce::roundToInt (covered.getCentreY() * pixelScale) - pad / 2;
    const auto side = static_cast<float> (pad);

    // A pointer that would not fit in the square is drawn straight into the knob instead.
    if (static_cast<float> (x) > covered.getX() * pixelScale || static_cast<float> (y) > covered.getY() * pixelScale
        || covered.getRight() * pixelScale > static_cast<float> (x) + side || covered.getBottom() * pixelScale > static_cast<float> (y) + side)
        return {};

    // The key holds the position to five decimals, the pad and the square's corner, for example
    // "0.50000|58|120,80"; a change to any of them composes the pointer again.
    return { true, x, y, juce::String (static_cast<double> (sliderPos), 5) + "|" + juce::String (pad) + "|" + juce::String (x) + "," + juce::String (y) };
}

PointerCache::Plan PointerCache::planFor (juce::Point<float> centre, float unit, float sliderPos, float pixelScale) const
{
    auto square = squareFor (centre, unit, sliderPos, pixelScale);
    // A valid key with no layer still composes, so the first paint after a failed upload retries
    // it.
    const auto composes = square.cached && (square.key != key || ! layer.isValid());
    return { std::move (square), composes };
}

void PointerCache::draw (juce::Graphics& g, juce::Point<float> centre, float unit, float sliderPos, float pixelScale)
{
    const auto plan = planFor (centre, unit, sliderPos, pixelScale);
    const auto& square = plan.square;
    if (! square.cached)
    {
        drawIndex (g, centre, unit, sliderPos, pixelScale);
        return;
    }

    if (plan.composes)
    {
        // A scratch image of the right size is cleared and reused instead of being reallocated.
        if (scratch.isValid() && scratch.getWidth() == pad && scratch.getHeight() == pad)
            scratch.clear (scratch.getBounds());
        else
            scratch = juce::Image (juce::Image::ARGB, pad, pad, true, juce::SoftwareImageType());

        {
            juce::Graphics composed (scratch);
            // Logical units are scaled to physical pixels and then shifted so the square's corner
            // lands at the scratch image's origin.
            composed.addTransform (juce::AffineTransform::scale (pixelScale)
                                       .translated (static_cast<float> (-square.x), static_cast<float> (-square.y)));
            drawIndex (composed, centre, unit, sliderPos, pixelScale);
        }

        uploadCanvas (scratch, layer);
        // The key is stored only after the upload, so it always describes the layer.
        key = square.key;
    }

    // The blit undoes the scale and puts the layer back at the square's corner in logical units.
    g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / pixelScale)
                                       .translated (static_cast<float> (square.x) / pixelScale,
                                                    static_cast<float> (square.y) / pixelScale));
}

bool PointerCache::willCompose (juce::Rectangle<int> knob, float sliderPos, float pixelScale) const
{
    if (knob.isEmpty())
        return false;

    sliderPos = positionOrCentre (sliderPos);
    // Centre and unit are derived from the knob bounds, with unit being the knob width over
    // kBoxWidth, which is how the knob paint is expected to call draw.
    return planFor (knob.toFloat().getCentre(), static_cast<float> (knob.getWidth()) / kBoxWidth, sliderPos, pixelScale).composes;
}

juce::Rectangle<int> PointerCache::getFrameSize() const
{
    // All frames are resampled to one size, so frame 0 stands for every frame.
    return frames.isEmpty() ? juce::Rectangle<int>() : frames.getReference (0).getBounds();
}
} // namespace vorlan
