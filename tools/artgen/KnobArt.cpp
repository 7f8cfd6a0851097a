/*
 * Paints the knob's images: the ring in its two finishes, the pointer filmstrip and the lens, each
 * pixel by pixel into a Picture that is then turned into an image with alpha. Each painter builds
 * a height function (radial for the ring and the lens bezel, two-dimensional for the pointer),
 * turns its slope into a surface normal and hands that normal, with a grain value and a sheen
 * term, to the shared shading helpers. The spun-metal highlight lobes are placed from
 * towardsLight(), which the panel painters also use, so the knob's highlights agree with the
 * panel's lighting. Sizes and radii come from the geometry namespace.
 */
#include "Geometry.h"
#include "Painters.h"
#include "Shading.h"

#include <cmath>

namespace vorlan::artgen
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

using Point = juce::Point<float>;

// Samples each pixel at its centre, so column 0 maps to 0.5 and a 744-wide image is symmetric
// about 372.
Point pixelCentre (int x, int y)
{
    return { static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f };
}

/** Smallest difference between two angles in radians. */
float angleBetween (float a, float b)
{
    // std::remainder wraps the difference into [-pi, pi], so the result lies in [0, pi]; e.g. a =
    // 3.0, b = -3.0 gives 6.0 - 2pi ≈ -0.28, hence 0.28 rather than 6.0.
    return std::abs (std::remainder (a - b, 2.0f * pi));
}

/** Screen angle (radians, y down) of the direction towards the light. */
float lightAzimuth()
{
    // Recomputed on every call; spunLobes calls it twice per pixel.
    return std::atan2 (towardsLight().y, towardsLight().x);
}

/** Highlight lobes of circularly brushed metal: streaks along the radius towards the light and
    away from it. */
float spunLobes (float angle, float width)
{
    // Two Gaussian lobes in angular distance, the one opposite the light weighted 0.7; with width
    // 0.55, a pixel 0.55 rad from the light azimuth gets exp(-1) ≈ 0.37 from the near lobe.
    const auto towards = angleBetween (angle, lightAzimuth());
    const auto away = angleBetween (angle, lightAzimuth() + pi);
    return std::exp (-(towards * towards) / (width * width)) + 0.7f * std::exp (-(away * away) / (width * width));
}

/** Slope of a radial height profile h(r) at a point, as a screen vector. */
template <typename Profile>
juce::Point<float> radialSlope (const Profile& profile, Point offset, float r)
{
    // A one-pixel central difference gives dh/dr; scaling the offset (whose length is r) by dhdr /
    // r yields a vector along the radius with length dhdr. At the exact centre r is 0, and the
    // slope is taken as zero there instead of dividing by zero.
    const auto dhdr = profile (r + 0.5f) - profile (r - 0.5f);
    return r > 0.0f ? offset * (dhdr / r) : Point();
}
} // namespace

//==============================================================================
juce::Image paintRing (bool active)
{
    using namespace geometry;
    Picture picture (ringSize, ringSize);
    const Point centre { static_cast<float> (ringSize) * 0.5f, static_cast<float> (ringSize) * 0.5f };
    // Band width 365 - 287 = 78 px.
    const auto width = ringOuterRadius - ringInnerRadius;

    // Height over radius: bevels 10 px wide at the inner edge and 7 px at the outer (the min lets
    // the nearer edge rule), a half-sine dome across the band and two narrow grooves at radii 299
    // and 353.
    const auto profile = [&] (float r)
    {
        const auto edges = std::min (bevel (r - ringInnerRadius, 10.0f), bevel (ringOuterRadius - r, 7.0f));
        const auto dome = std::sin (pi * clamp01 ((r - ringInnerRadius) / width));
        const auto groove = [] (float d) { return std::exp (-(d * d) / 1.3f); };
        return 5.0f * edges + 1.5f * dome - 0.9f * (groove (r - 299.0f) + groove (r - 353.0f));
    };

    for (int y = 0; y < ringSize; ++y)
    {
        for (int x = 0; x < ringSize; ++x)
        {
            const auto offset = pixelCentre (x, y) - centre;
            const auto r = offset.getDistanceFromOrigin();
            // The product of the two edge coverages gives an antialiased annulus; pixels with no
            // coverage are skipped and left as the Picture holds them.
            const auto cover = coverage (ringOuterRadius - r) * coverage (r - ringInnerRadius);
            if (cover <= 0.0f)
                continue;

            const auto angle = std::atan2 (offset.y, offset.x);
            // Maps atan2's [-pi, pi] onto [0, 1] as the grain's angular coordinate.
            const auto turn = angle / (2.0f * pi) + 0.5f;
            const auto n = normalFromSlope (radialSlope (profile, offset, r));

            if (! active)
            {
                const auto grain = spunGrain (turn, r, 11u) * 1.25f;
                // The -0.2 offset darkens the ring away from the lobes; the broad (0.55) and
                // narrow (0.16) lobes add a wide and a tight highlight.
                const auto sheen = -0.2f + 0.3f * spunLobes (angle, 0.55f) + 0.24f * spunLobes (angle, 0.16f);
                picture.set (x, y, shadeBrass (n, grain, sheen), cover);
            }
            else
            {
                // A finer, paler finish; its own highlights travel with the knob.
                const auto grain = spunGrain (turn, r * 1.4f, 23u);
                // The second lobe set is rotated a quarter turn, so the active finish has four
                // highlight directions instead of two.
                const auto lobes = spunLobes (angle, 0.3f) + 0.5f * spunLobes (angle + pi * 0.5f, 0.22f);
                const auto lit = 0.35f * (diffuse (n) - 1.0f) + 0.4f * specular (n, 28.0f);
                const auto value = 0.3f + 0.5f * lobes + lit + 0.1f * grain;
                // A fully covered pixel gets floor(115) / 255 ≈ 0.45 opacity; the floor lands each
                // alpha on an exact 8-bit step.
                const auto alpha = std::floor (cover * static_cast<float> (activeRingMaxAlpha)) / 255.0f;
                picture.set (x, y, brass (value), alpha);
            }
        }
    }

    // true keeps an alpha channel, as the knob images are ARGB.
    return picture.toImage (true);
}

//==============================================================================
juce::Image paintPointerStrip()
{
    using namespace geometry;
    // Frames are stacked vertically in one column, each frameSize square.
    Picture picture (frameSize, frameSize * frameCount);

    // Slot: 39 px tip to tip, 8 px radius, sunk 3 px. Bar: 30 px tip to tip, 5 px radius, rising
    // 5.2 px from the slot floor.
    constexpr float slotHalfLength = 19.5f, slotRadius = 8.0f, slotDepth = 3.0f;
    constexpr float barHalfLength = 15.0f, barRadius = 5.0f, barHeight = 5.2f;

    for (int f = 0; f < frameCount; ++f)
    {
        const auto top = f * frameSize;
        const Point centre { static_cast<float> (frameSize) * 0.5f, static_cast<float> (top) + static_cast<float> (frameSize) * 0.5f };
        // Each frame's pointer direction comes from the editor's own offset table and is
        // normalised, so only its direction matters; each offset must be non-zero because it is
        // divided by its length.
        const auto& d = knob::kPointerOffsets[static_cast<std::size_t> (f)];
        const auto along = Point { d.x, d.y } / std::hypot (d.x, d.y);
        const Point across { -along.y, along.x };

        // End points are inset by the radius, so the capsule's total length is twice the
        // half-length: 19.5 - 8 = 11.5 each way plus 8 of cap gives 39 px.
        const auto slotA = centre - along * (slotHalfLength - slotRadius);
        const auto slotB = centre + along * (slotHalfLength - slotRadius);
        const auto barA = centre - along * (barHalfLength - barRadius);
        const auto barB = centre + along * (barHalfLength - barRadius);

        // Height above the ring's surface: the slot sinks in, the bar stands on its floor.
        const auto height = [&] (Point p)
        {
            // Capsule distances are positive inside the shape. Outside the bar the height is the
            // slot's bevelled floor; inside, t runs from 0 at the bar's edge to 1 at its centre
            // line, giving a quarter-circle profile from -3 up to -3 + 5.2 = 2.2.
            const auto slot = -slotDepth * bevel (capsuleDistance (p, slotA, slotB, slotRadius), 2.5f);
            const auto bar = capsuleDistance (p, barA, barB, barRadius);
            if (bar <= 0.0f)
                return slot;
            const auto t = clamp01 (bar / barRadius);
            return -slotDepth + barHeight * std::sqrt (1.0f - (1.0f - t) * (1.0f - t));
        };

        for (int y = top; y < top + frameSize; ++y)
        {
            for (int x = 0; x < frameSize; ++x)
            {
                const auto p = pixelCentre (x, y);
                const auto slot = capsuleDistance (p, slotA, slotB, slotRadius);
                // A dark fringe outside the slot: 0.4 at its edge, fading to 0 by 1.8 px outside;
                // alpha takes whichever is larger.
                const auto edgeShadow = 0.4f * (1.0f - smoothstep (0.0f, 1.8f, -slot));
                const auto alpha = std::max (coverage (slot), edgeShadow);
                if (alpha <= 0.0f)
                    continue;

                // Central differences over one pixel on each axis.
                const juce::Point<float> slope { (height (p + Point (0.5f, 0.0f)) - height (p - Point (0.5f, 0.0f))),
                                                 (height (p + Point (0.0f, 0.5f)) - height (p - Point (0.0f, 0.5f))) };
                const auto n = normalFromSlope (slope);

                // The slot: dark, its walls catching the light; the bar throws a soft shadow on it.
                const auto shadow = smoothstep (-1.5f, 1.5f, capsuleDistance (p - Point (1.4f, 1.8f), barA, barB, barRadius));
                const auto wall = 0.05f + 0.09f * (diffuse (n) - 0.6f);
                auto colour = rgb (0x15100a) * (1.0f - 0.55f * shadow) + Rgb { wall, wall * 0.8f, wall * 0.55f };

                const auto bar = coverage (capsuleDistance (p, barA, barB, barRadius));
                if (bar > 0.0f)
                {
                    const auto q = p - centre;
                    // The along-bar coordinate is offset by 40 per frame so neighbouring frames do
                    // not repeat the same grain; the across coordinate is stretched by 1.5.
                    const auto grain = brushedGrain (q.x * along.x + q.y * along.y + 40.0f * static_cast<float> (f),
                                                     (q.x * across.x + q.y * across.y) * 1.5f,
                                                     31u);
                    colour = mix (colour, shadeBrass (n, grain, 0.04f), bar);
                }

                // Pixels more than half a pixel outside the slot are painted black, which makes
                // the fringe; the rest get the shaded colour.
                picture.set (x, y, slot > -0.5f ? colour : Rgb(), alpha);
            }
        }
    }

    return picture.toImage (true);
}

//==============================================================================
juce::Image paintLens()
{
    using namespace geometry;
    Picture picture (lensSize, lensSize);
    const Point centre { static_cast<float> (lensSize) * 0.5f, static_cast<float> (lensSize) * 0.5f };

    // Height over radius: a lip rising over 11 px outward from the glass edge, a 6 px bevel at the
    // outer edge and a shallow groove at radius 272.
    const auto bezelProfile = [&] (float r)
    {
        const auto lip = bevel (r - glassRadius, 11.0f);
        const auto outer = bevel (lensRadius - r, 6.0f);
        const auto groove = std::exp (-((r - 272.0f) * (r - 272.0f)) / 1.2f);
        return 4.0f * std::min (lip, outer) - 0.8f * groove;
    };

    // Unit diagonal towards the upper right; y grows downwards, so up is negative.
    const Point upperRight { std::sqrt (0.5f), -std::sqrt (0.5f) };
    const Point tangent { -upperRight.y, upperRight.x };
    // The highlight sits halfway out from the centre along that diagonal: 0.5 × 256 = 128 px.
    const auto highlightCentre = centre + upperRight * (0.5f * glassRadius);

    for (int y = 0; y < lensSize; ++y)
    {
        for (int x = 0; x < lensSize; ++x)
        {
            const auto p = pixelCentre (x, y);
            const auto offset = p - centre;
            const auto r = offset.getDistanceFromOrigin();
            const auto cover = coverage (lensRadius - r);
            if (cover <= 0.0f)
                continue;

            const auto angle = std::atan2 (offset.y, offset.x);
            // Cosines of the angle between the pixel's direction and the upper-right diagonal or
            // the light, in [-1, 1]; set to 0 at the exact centre to avoid dividing by zero.
            const auto towardsUpperRight = r > 0.0f ? (offset.x * upperRight.x + offset.y * upperRight.y) / r : 0.0f;
            const auto facingLight = r > 0.0f ? offset.getDotProduct (towardsLight()) / r : 0.0f;

            // Black glass: a dark radial gradient, shaded under the bezel on the lit side.
            const auto depth = smoothstep (0.0f, glassRadius, r);
            auto glass = mix (rgb (0x16181c), rgb (0x030304), std::pow (depth, 0.7f));
            // Ramps over the last 40 px inside the glass edge, weighted from 0.1 on the side away
            // from the light to 1.0 on the side facing it.
            const auto underBezel = smoothstep (glassRadius - 40.0f, glassRadius, r) * (0.55f + 0.45f * facingLight);
            glass = glass * (1.0f - 0.7f * underBezel);

            // A soft elliptical highlight at the upper right, a thin rim light along that edge and
            // a faint warm bounce from the brass at the lower left.
            const auto q = p - highlightCentre;
            // Elliptical coordinates around the highlight centre: u across the diagonal over 0.56
            // × 256 ≈ 143 px, v along it over 0.22 × 256 ≈ 56 px, so the spot is stretched along
            // the tangent, full strength (0.3) inside 0.15 and gone at 1.
            const auto u = (q.x * tangent.x + q.y * tangent.y) / (0.56f * glassRadius);
            const auto v = (q.x * upperRight.x + q.y * upperRight.y) / (0.22f * glassRadius);
            const auto spot = 0.3f * (1.0f - smoothstep (0.15f, 1.0f, std::sqrt (u * u + v * v)));
            // A Gaussian 4 px wide centred 9 px inside the glass edge; the cubed cosine confines
            // the rim light to the upper right, as the fourth power does the bounce to the lower
            // left.
            const auto rimDistance = (r - (glassRadius - 9.0f)) / 4.0f;
            const auto rim = 0.16f * std::exp (-rimDistance * rimDistance) * std::pow (std::max (0.0f, towardsUpperRight), 3.0f);
            const auto bounceDistance = (r - (glassRadius - 16.0f)) / 10.0f;
            const auto bounce = 0.05f * std::exp (-bounceDistance * bounceDistance) * std::pow (std::max (0.0f, -towardsUpperRight), 4.0f);
            glass = mix (glass, rgb (0xfff8ee), spot + rim);
            glass = glass + rgb (0xc89a50) * bounce;

            // Glass is computed for every pixel; past glassRadius the brass bezel is blended over
            // it by this coverage, which antialiases the boundary.
            const auto bezelCover = coverage (r - glassRadius);
            auto colour = glass;
            if (bezelCover > 0.0f)
            {
                const auto n = normalFromSlope (radialSlope (bezelProfile, offset, r));
                const auto grain = spunGrain (angle / (2.0f * pi) + 0.5f, r, 47u);
                const auto sheen = -0.1f + 0.18f * spunLobes (angle, 0.45f);
                colour = mix (glass, shadeBrass (n, grain, sheen), bezelCover);
            }

            // The outer coverage gives the lens its antialiased silhouette through alpha.
            picture.set (x, y, colour, cover);
        }
    }

    return picture.toImage (true);
}
} // namespace vorlan::artgen
