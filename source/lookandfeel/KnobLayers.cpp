/*
 * Keeps the knob's art in two layers at physical pixel size: a base layer with the lens and the
 * glow trail, and a ring layer with the ring and its turning finish. Each layer has a key built
 * from its content and the layer size. update rebuilds only the layers whose keys changed, and
 * nextRebuild predicts the same choice without building anything. Rebuilds for a mere turn of the
 * knob are throttled by the measured cost of earlier builds, while a change of size or display
 * scale rebuilds at once.
 */
#include "lookandfeel/KnobLayers.h"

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

// Layer rebuilds stay at least this far apart (and twice their decaying cost).
constexpr double kMinRebuildGapMs = 16.0;

juce::Image freshLayer (int width, int height, float pixelScale)
{
    const auto size = physicalSize (width, height, pixelScale);
    return { juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::NativeImageType() };
}

/** A graphics context on a layer that draws in the knob's logical units. */
void prepareLayerContext (juce::Graphics& g, float pixelScale)
{
    g.addTransform (juce::AffineTransform::scale (pixelScale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
}

/** art brought to side x side physical pixels as a native image; target is kept when art is invalid. */
void fitArt (const juce::Image& art, int side, juce::Image& target)
{
    if (art.isValid())
        target = juce::NativeImageType().convert (pixels::resample (art, side, side));
}

/** The knob's design unit and centre in a layer of width x height logical pixels. */
struct KnobBox
{
    float unit, centreX, centreY;
};

KnobBox knobBoxIn (int width, int height) noexcept
{
    // One design unit is the layer width over kBoxWidth; the centre is the layer's middle, and the
    // height affects only its y.
    return { static_cast<float> (width) / kBoxWidth, static_cast<float> (width) / 2.0f, static_cast<float> (height) / 2.0f };
}

juce::AffineTransform layerToKnob (int x, int y, float pixelScale)
{
    return juce::AffineTransform::scale (1.0f / pixelScale).translated (static_cast<float> (x), static_cast<float> (y));
}
} // namespace

KnobLayers::KnobLayers (Clock clockToUse)
    : clock (std::move (clockToUse))
{
}

KnobLayers::~KnobLayers() = default;

int KnobLayers::ringPxFor (float width, float pixelScale)
{
    // Example: a knob 258.3779 units wide at pixel scale 2 gives 248.1056 x 2 = 496.2, so 496
    // pixels.
    return juce::roundToInt (kRingDiameter * (width / kBoxWidth) * pixelScale);
}

KnobLayers::Keys KnobLayers::keysFor (int width, int height, float sliderPos, float pixelScale, int sizePx) const
{
    const auto sizeKey = juce::String (width) + "x" + juce::String (height) + "|" + juce::String (sizePx) + "|"
                       + juce::String (static_cast<double> (pixelScale), 3);
    // The base key changes only with the glow count (sliderPos 0.75 gives 120 steps and 12 glows),
    // and the ring key changes with the position to four decimals; both end with the size part.
    return { juce::String (glowCountFor (stepsFor (sliderPos))) + "|" + sizeKey,
             juce::String (static_cast<double> (sliderPos), 4) + "|" + sizeKey };
}

bool KnobLayers::sameLayerSize (const Keys& keys) const
{
    // Only turns of the knob wait for the throttle. After a change of size or display scale the
    // old layers would be drawn at the wrong size, so they are rebuilt at once.
    return keys.ring.fromFirstOccurrenceOf ("|", false, false) == ringKey.fromFirstOccurrenceOf ("|", false, false);
}

bool KnobLayers::setRingSize (int newRingPx)
{
    // Returns true only when the art was resampled; a non-positive size, or the current one, does
    // nothing.
    if (newRingPx <= 0 || newRingPx == ringPx)
        return false;

    ringPx = newRingPx;
    fitArt (Art::ringBg(), ringPx, ringBgImage);
    fitArt (Art::ringActive(), ringPx, ringActiveImage);
    fitArt (Art::lens(), std::max (1, juce::roundToInt (static_cast<float> (ringPx) * kLensToRing)), lensImage);
    return true;
}

KnobLayers::Rebuild KnobLayers::decide (const Keys& keys, double now) const
{
    if (keys.base == baseKey && keys.ring == ringKey)
        return Rebuild::nothing;

    // Example: a last build of 12 ms sets the gap to max(24, 16) = 24 ms, so a turn 10 ms later is
    // deferred. While there is no ring layer yet, nothing is deferred.
    if (sameLayerSize (keys) && now - lastBuildMs < std::max (2.0 * buildCostMs, kMinRebuildGapMs) && ringLayer.isValid())
        return Rebuild::deferred;

    // A changed base key, or a base that was never built, rebuilds both layers; otherwise only the
    // ring is rebuilt.
    return keys.base != baseKey || baseLayer.isNull() ? Rebuild::baseAndRing : Rebuild::ring;
}

KnobLayers::Rebuild KnobLayers::nextRebuild (juce::Rectangle<int> knob, float sliderPos, float pixelScale) const
{
    if (knob.isEmpty())
        return Rebuild::nothing;

    sliderPos = positionOrCentre (sliderPos);
    const auto newRingPx = ringPxFor (static_cast<float> (knob.getWidth()), pixelScale);
    // The key takes the ring size the knob would now have, falling back to the current ringPx when
    // that size rounds to 0.
    const auto keys = keysFor (knob.getWidth(), knob.getHeight(), sliderPos, pixelScale, newRingPx > 0 ? newRingPx : ringPx);
    return decide (keys, clock());
}

KnobLayers::Rebuild KnobLayers::update (int width, int height, float sliderPos, float pixelScale)
{
    // The keys use the ringPx already set, so a setRingSize call before update puts a new ring
    // size into the keys.
    const auto keys = keysFor (width, height, sliderPos, pixelScale, ringPx);
    const auto now = clock();
    const auto rebuild = decide (keys, now);

    if (rebuild == Rebuild::baseAndRing || rebuild == Rebuild::ring)
    {
        if (rebuild == Rebuild::baseAndRing)
        {
            buildBase (width, height, sliderPos, pixelScale);
            baseKey = keys.base;
        }

        buildRing (width, height, sliderPos, pixelScale);
        ringKey = keys.ring;

        const auto end = clock();
        // The cost estimate decays by 5% per build but rises at once. From 20 ms, a 5 ms build
        // leaves 19 and a 30 ms build gives 30.
        buildCostMs = std::max (0.95 * buildCostMs, end - now);
        lastBuildMs = end;
    }

    return rebuild;
}

void KnobLayers::buildBase (int width, int height, float sliderPos, float pixelScale)
{
    baseLayer = freshLayer (width, height, pixelScale);
    juce::Graphics g (baseLayer);
    prepareLayerContext (g, pixelScale);

    const auto [u, cx, cy] = knobBoxIn (width, height);

    // The lens sits at whole physical pixels so its resampled art is drawn pixel for pixel.
    if (lensImage.isValid())
    {
        const auto left = static_cast<float> (juce::roundToInt ((cx - kLensRadius * u) * pixelScale)) / pixelScale;
        const auto top = static_cast<float> (juce::roundToInt ((cy - kLensRadius * u) * pixelScale)) / pixelScale;
        g.drawImageTransformed (lensImage, juce::AffineTransform::scale (1.0f / pixelScale).translated (left, top));
    }
    else if (const auto& art = Art::lens(); art.isValid())
    {
        const auto side = kLensDiameter * u;
        g.drawImageTransformed (art, juce::AffineTransform::scale (side / static_cast<float> (art.getWidth()),
                                                                   side / static_cast<float> (art.getHeight()))
                                         .translated (cx - kLensRadius * u, cy - kLensRadius * u));
    }

    // The glow trail runs from 6 o'clock towards the pointer, one glow per half semitone.
    const auto m = glowCountFor (stepsFor (sliderPos));
    if (m == 0)
        return;

    const auto n = std::abs (m);
    const auto sign = m < 0 ? -1.0 : 1.0;
    // At least 1, so a single glow gets t = 0 rather than a division by zero.
    const auto den = static_cast<double> (std::max (n - 1, 1));
    const auto radius = static_cast<double> (kTrailRadius * u);
    const auto glowSize = kTrailGlowSize * u;

    for (int i = 0; i < n; ++i)
    {
        // Glow 0 sits at 40.15 - 130 = -89.85 degrees (6 o'clock), and each further glow sits 260
        // / 47, about 5.5 degrees, further on in the direction of the shift's sign.
        const auto theta = juce::degreesToRadians (kArcStartDegrees - kTravelDegrees * (sign * i / kTrailSpacing + 0.5));
        const juce::Point<float> q { cx + static_cast<float> (radius * std::cos (theta)),
                                     cy - static_cast<float> (radius * std::sin (theta)) };
        const auto t = static_cast<float> (i / den);
        // Opacity rises with the square of t, from 0.045 at the first glow to 0.12 at the last.
        const auto alpha = 0.045f + 0.075f * t * t;

        g.setGradientFill (juce::ColourGradient (colours::glow.withAlpha (alpha), q,
                                                 colours::glow.withAlpha (0.0f), { q.x + glowSize, q.y }, true));
        g.fillEllipse (q.x - glowSize, q.y - glowSize, 2.0f * glowSize, 2.0f * glowSize);
    }
}

void KnobLayers::buildRing (int width, int height, float sliderPos, float pixelScale)
{
    ringLayer = freshLayer (width, height, pixelScale);
    juce::Graphics g (ringLayer);
    prepareLayerContext (g, pixelScale);

    const auto [u, cx, cy] = knobBoxIn (width, height);
    // Maps the ring art's physical pixels onto the ring's square in logical units, centred on the
    // knob.
    const auto toRing = juce::AffineTransform::scale (1.0f / pixelScale).translated (cx - kRingRadius * u, cy - kRingRadius * u);

    if (ringBgImage.isValid())
        g.drawImageTransformed (ringBgImage, toRing);

    // The translucent finish turns with the knob, moving its highlights over the still ring.
    if (ringActiveImage.isValid())
    {
        // Position 0.5 gives no turn and 1 gives 130 degrees; the rotation is about the knob
        // centre, after the art is placed.
        const auto turn = juce::degreesToRadians ((sliderPos - 0.5f) * static_cast<float> (kTravelDegrees));
        g.drawImageTransformed (ringActiveImage, toRing.followedBy (juce::AffineTransform::rotation (turn, cx, cy)));
    }
}

void KnobLayers::drawBase (juce::Graphics& g, int x, int y, float pixelScale) const
{
    if (baseLayer.isValid())
        g.drawImageTransformed (baseLayer, layerToKnob (x, y, pixelScale));
}

void KnobLayers::drawRing (juce::Graphics& g, int x, int y, float pixelScale) const
{
    if (ringLayer.isValid())
        g.drawImageTransformed (ringLayer, layerToKnob (x, y, pixelScale));
}
} // namespace vorlan
