/*
 * Paints the panel background, the scale dot and the toggle plates. The background is layered onto
 * one Picture: procedural leather over the whole canvas, stitching along the seam, a blurred drop
 * shadow of every raised part, then the well, the name plate with screws and engraved logo, the
 * plus and minus marks, the button plates and the tab, and finally the pixels outside the rounded
 * panel corners are faded to black. Raised brass is described by Plate, a rounded rectangle with a
 * bevel and an optional pressed groove, whose height is differentiated by slopeOf and shaded by
 * brassAt; engravings are glyph outlines rasterised into a Field and blurred. Layout is given in
 * design units and multiplied by unitPx into pixels. Most layers blend over picture.getColour, so
 * a later part covers an earlier one.
 */
#include "Geometry.h"
#include "Painters.h"
#include "Shading.h"

#include <cmath>
#include <functional>

namespace vorlan::artgen
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// Design units to background pixels: 100 units become 300 px.
constexpr float unitPx = geometry::pixelsPerUnit;

using Point = juce::Point<float>;
using Rect = juce::Rectangle<float>;

Point pixelCentre (int x, int y)
{
    return { static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f };
}

/** Slope of a height function at p by central differences. */
template <typename Height>
Point slopeOf (const Height& height, Point p)
{
    // Central differences over one pixel on each axis.
    return { height (p + Point (0.5f, 0.0f)) - height (p - Point (0.5f, 0.0f)),
             height (p + Point (0.0f, 0.5f)) - height (p - Point (0.0f, 0.5f)) };
}

/** Visits the pixels of a rectangle (grown by a margin) that lie inside the picture. */
template <typename Visit>
void forPixels (const Picture& picture, Rect area, float margin, const Visit& visit)
{
    // Only the bounding box grown by the margin is visited, clamped to the picture, with partial
    // pixels included: an area from x 10.2 to 20.7 with margin 1 grows to 9.2 to 21.7, so columns
    // 9 to 21 are visited.
    const auto grown = area.expanded (margin);
    const auto x0 = std::max (0, static_cast<int> (std::floor (grown.getX())));
    const auto y0 = std::max (0, static_cast<int> (std::floor (grown.getY())));
    const auto x1 = std::min (picture.getWidth(), static_cast<int> (std::ceil (grown.getRight())));
    const auto y1 = std::min (picture.getHeight(), static_cast<int> (std::ceil (grown.getBottom())));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            visit (x, y, pixelCentre (x, y));
}

/** The outline of a text in the typeface, scaled and centred to fit a box. */
juce::Path textPath (const juce::Typeface::Ptr& typeface, const juce::String& text, Rect box, float tracking)
{
    juce::GlyphArrangement glyphs;
    // Laid out at height 100 and scaled afterwards, so the box alone sets the final size; tracking
    // is passed as extra kerning.
    glyphs.addLineOfText (juce::Font (juce::FontOptions (typeface).withHeight (100.0f)).withExtraKerningFactor (tracking), text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    const auto bounds = path.getBounds();
    // Empty text has empty bounds; returning early avoids dividing by a zero width or height.
    if (bounds.isEmpty())
        return path;

    // A uniform scale fitting the tighter side, centred in the box: bounds 400 x 100 into a 600 x
    // 300 box give min(1.5, 3) = 1.5.
    const auto scale = std::min (box.getWidth() / bounds.getWidth(), box.getHeight() / bounds.getHeight());
    path.applyTransform (juce::AffineTransform::translation (-bounds.getCentreX(), -bounds.getCentreY())
                             .scaled (scale)
                             .translated (box.getCentreX(), box.getCentreY()));
    return path;
}

/** An engraving cut into brass: coverage, and a softened copy whose slope shapes the walls. */
struct Engraving final
{
    // cut is the engraving's coverage, which darkens the brass; walls is a blurred copy whose
    // slope bends the normals so the cut reads as sunk.
    Field cut, walls;

    // Both fields are the full canvas size, so callers index them directly by picture pixel.
    Engraving (const juce::Path& path, int w, int h, float softness)
        : cut (Field::fromPath (path, w, h))
        , walls (cut)
    {
        walls.blur (softness);
    }
};

/** Brushed brass of a raised part: height gives the bevels, an optional engraving cuts into it.
    Brushing runs horizontally. */
template <typename Height>
Rgb brassAt (Point p, const Height& height, float sheen, std::uint32_t seed, const Engraving* engraving = nullptr)
{
    // The walls' slope is subtracted (× 3.2) so the surface dips into the engraving, and the cut
    // colour then darkens it by up to 82%.
    auto slope = slopeOf (height, p);
    auto cut = 0.0f;
    if (engraving != nullptr)
    {
        // p is a pixel centre, so truncation gives that pixel's indices.
        const auto x = static_cast<int> (p.x);
        const auto y = static_cast<int> (p.y);
        slope = slope - engraving->walls.slope (x, y) * 3.2f;
        cut = engraving->cut.at (x, y);
    }

    const auto grain = brushedGrain (p.x, p.y, seed);
    const auto colour = shadeBrass (normalFromSlope (slope), grain, sheen);
    return mix (colour, rgb (0x1c1206), 0.82f * cut);
}

/** Broad reflections of a flat brushed plate: brighter towards the top, soft horizontal bands. */
float plateSheen (Point p, Rect r, std::uint32_t seed)
{
    // u and v run 0 to 1 from the rectangle's left and top edges; the sheen is +0.025 at the top,
    // -0.025 at the bottom, a smaller left-to-right fall, plus noise bands within ±0.045.
    const auto v = (p.y - r.getY()) / r.getHeight();
    const auto u = (p.x - r.getX()) / r.getWidth();
    return 0.05f * (0.5f - v) + 0.035f * (0.5f - u) + 0.09f * (valueNoise (v * 2.5f, u * 0.8f, seed) - 0.5f);
}

//==============================================================================
// The leather.

struct Leather final
{
    // height drives the normals; creases multiplies the base colour to darken the creases.
    Field height;
    Field creases;

    Leather (int w, int h, Rect panel, float panelCorner, Rect seam, float seamCorner)
        : height (w, h)
        , creases (w, h)
    {
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const auto p = pixelCentre (x, y);

                // Pebbles on a gently warped grid, their creases deeper in some places than others.
                const Point warp { valueNoise (p.x / 23.0f, p.y / 23.0f, 97u) - 0.5f, valueNoise (p.x / 23.0f, p.y / 23.0f, 99u) - 0.5f };
                const auto q = p + warp * 7.0f;
                const auto pebbles = cells (q.x, q.y, 6.8f, 101u);
                const auto wrinkles = cells (p.x + 0.37f * p.y, p.y, 26.0f, 103u);
                const auto depth = 0.35f + 0.65f * valueNoise (p.x / 55.0f, p.y / 55.0f, 105u);
                // pebble is 1 where second minus nearest exceeds 0.42 and drops by up to depth
                // (0.35 to 1.0) as that gap shrinks to 0, so the crease depth varies across the
                // panel.
                const auto pebble = 1.0f - depth * (1.0f - smoothstep (0.0f, 0.42f, pebbles.second - pebbles.nearest));
                const auto wrinkle = smoothstep (0.0f, 0.1f, wrinkles.second - wrinkles.nearest);
                // Each cell's id seeds a lattice value, shifting that pebble's height by 0.15 ×
                // (value - 0.5) so neighbouring pebbles differ.
                const auto top = 1.0f - 0.35f * pebbles.nearest * pebbles.nearest + 0.15f * (lattice (static_cast<int> (pebbles.id & 0xffffu), 0, 104u) - 0.5f);
                const auto fine = valueNoise (p.x / 1.6f, p.y / 1.6f, 107u) - 0.5f;

                // Padding puffs up inside the seam; the seam itself is a crease; the edge rolls over.
                const auto inSeam = roundedRectDistance (p, seam, seamCorner);
                // inSeam is positive inside the seam: the padding rises to 7 over the first 90 px
                // inside, the seam line itself dips 2.4 in a narrow Gaussian, and the panel edge
                // rolls off over a 14 px bevel.
                const auto puff = 7.0f * smoothstep (0.0f, 90.0f, inSeam);
                const auto crease = -2.4f * std::exp (-(inSeam * inSeam) / 12.0f);
                const auto edge = 4.0f * bevel (roundedRectDistance (p, panel, panelCorner), 14.0f);

                height.at (x, y) = 0.5f * pebble * top + 0.25f * wrinkle + 0.2f * fine + puff + crease + edge;
                // With pebble and wrinkle between 0 and 1, this factor runs from 0.72 × 0.88 ≈
                // 0.63 in the deepest creases up to 1.
                creases.at (x, y) = (0.72f + 0.28f * pebble) * (0.88f + 0.12f * wrinkle);
            }
        }
    }

    Rgb colourAt (int x, int y) const
    {
        const auto n = normalFromSlope (height.slope (x, y));
        const auto p = pixelCentre (x, y);
        const auto mottle = 1.0f + 0.14f * fbm (p.x / 240.0f, p.y / 240.0f, 109u, 3);
        const auto base = rgb (0x1b1917) * mottle * creases.at (x, y);
        // 30% of the base colour whatever the normal, plus 70% scaled by the diffuse term.
        const auto lit = base * (0.3f + 0.7f * diffuse (n));
        // A broad and a tight specular lobe give the leather a soft sheen with small glints.
        const auto sheen = 0.035f * specular (n, 9.0f) + 0.05f * specular (n, 45.0f);
        return lit + rgb (0xe8e0d8) * sheen;
    }
};

//==============================================================================
// Stitching along the seam, in brass-coloured thread.

void stitch (Picture& picture, Rect seam, float seamCorner)
{
    juce::Path path;
    path.addRoundedRectangle (seam, seamCorner);
    // The stitch count is the whole number of 13.5 px pitches that fit the seam, and step
    // stretches them to close the loop evenly: a 4000 px seam gives 296 stitches about 13.51 px
    // apart.
    const auto length = path.getLength();
    constexpr float pitch = 13.5f, halfLength = 4.6f, threadRadius = 2.0f;
    const auto count = static_cast<int> (std::floor (length / pitch));
    const auto step = length / static_cast<float> (count);

    struct Stitch
    {
        Point a, b;
    };
    std::vector<Stitch> stitches;
    for (int i = 0; i < count; ++i)
    {
        // Each stitch is centred in its own step.
        const auto s = (static_cast<float> (i) + 0.5f) * step;
        const auto centre = path.getPointAlongPath (s);
        // The tangent comes from the point 1 px ahead; fmod wraps past the end of the closed path
        // back to its start.
        const auto ahead = path.getPointAlongPath (std::fmod (s + 1.0f, length));
        auto tangent = ahead - centre;
        tangent = tangent / std::max (1.0e-6f, tangent.getDistanceFromOrigin());
        // Rotates the tangent by 0.38 rad so every stitch is slanted the same way relative to the
        // seam.
        const auto slant = 0.38f;
        const Point direction { tangent.x * std::cos (slant) - tangent.y * std::sin (slant),
                                tangent.x * std::sin (slant) + tangent.y * std::cos (slant) };
        stitches.push_back ({ centre - direction * halfLength, centre + direction * halfLength });
    }

    // The box spans the two end points; each pass adds a margin covering the thread radius and any
    // offset.
    const auto box = [] (const Stitch& s) { return Rect (s.a, s.b); };

    // Shadows under the thread, then the needle holes, then the thread.
    for (const auto& s : stitches)
        forPixels (picture, box (s), 6.0f, [&] (int x, int y, Point p)
                   {
                       // The shadow is the thread shifted (1.3, 1.9) down-right; full shadow
                       // leaves 45% of the colour. All shadows go down before any thread, so no
                       // thread is darkened by its neighbour's shadow.
                       const auto d = capsuleDistance (p - Point (1.3f, 1.9f), s.a, s.b, threadRadius);
                       picture.darken (x, y, 1.0f - 0.55f * smoothstep (-1.8f, 1.2f, d));
                   });

    for (const auto& s : stitches)
    {
        const auto direction = (s.b - s.a) / (2.0f * halfLength);
        // Needle holes sit 1.2 px beyond each end along the stitch.
        for (const auto hole : { s.a - direction * 1.2f, s.b + direction * 1.2f })
            forPixels (picture, Rect (hole, hole), 4.0f, [&] (int x, int y, Point p)
                       { picture.darken (x, y, 1.0f - 0.8f * coverage (circleDistance (p, hole, 1.7f))); });
    }

    for (std::size_t i = 0; i < stitches.size(); ++i)
    {
        const auto& s = stitches[i];
        const auto direction = (s.b - s.a) / (2.0f * halfLength);
        const Point across { -direction.y, direction.x };
        // Per-stitch brightness keyed by index, so stitches vary slightly without changing between
        // runs.
        const auto shade = 0.92f + 0.16f * lattice (static_cast<int> (i), 0, 113u);
        forPixels (picture, box (s), 3.0f, [&] (int x, int y, Point p)
                   {
                       const auto d = capsuleDistance (p, s.a, s.b, threadRadius);
                       const auto cover = coverage (d);
                       if (cover <= 0.0f)
                           return;

                       // A round thread, twisted: its normal leans across it, with fine diagonal ridges.
                       const auto q = p - (s.a + s.b) * 0.5f;
                       // t is the position across the thread over its radius, clamped to ±0.95 so
                       // lean = t / sqrt(1 - t²) stays finite (about 3.04 at the clamp).
                       const auto t = std::clamp ((q.x * across.x + q.y * across.y) / threadRadius, -0.95f, 0.95f);
                       const auto lean = t / std::sqrt (1.0f - t * t);
                       // Ridges depend on both the along and across coordinates, which makes them
                       // diagonal.
                       const auto twist = std::sin (((q.x * direction.x + q.y * direction.y) * 1.7f + t * 2.2f) * 2.0f);
                       const auto n = normalFromSlope (across * lean * 0.8f);
                       const auto lit = (0.35f + 0.65f * diffuse (n)) * (0.9f + 0.1f * twist) * shade;
                       const auto colour = rgb (0xa07c40) * lit + rgb (0xfff0c8) * (0.35f * specular (n, 16.0f));
                       picture.blend (x, y, colour, cover);
                   });
    }
}

//==============================================================================
/** A raised brushed plate with a bevelled rim (and, pressed, a dark groove inside the rim). */
struct Plate final
{
    Rect rect;
    // corner and bevelWidth in pixels; rise is the bevel's height.
    float corner, bevelWidth, rise;
    bool pressed;

    float distance (Point p) const { return roundedRectDistance (p, rect, corner); }

    float grooveAt (float d) const
    {
        // A Gaussian groove 1.6 px wide, 3.5 px inside the bevel's inner end; zero when the plate
        // is not pressed.
        const auto inset = bevelWidth + 3.5f;
        const auto g = (d - inset) / 1.6f;
        return pressed ? std::exp (-g * g) : 0.0f;
    }

    float height (Point p) const
    {
        const auto d = distance (p);
        auto h = rise * bevel (d, bevelWidth);
        if (pressed)
            h -= 1.6f * grooveAt (d) + 1.2f * smoothstep (bevelWidth + 3.5f, bevelWidth + 6.0f, d);
        return h;
    }

    Rgb colour (Point p, std::uint32_t seed, const Engraving* engraving = nullptr) const
    {
        const auto heightAt = [this] (Point q) { return height (q); };
        const auto sheen = plateSheen (p, rect, seed) - (pressed ? 0.07f : 0.0f);
        const auto c = brassAt (p, heightAt, sheen, seed, engraving);
        // The groove also darkens the colour, by up to 75% at its centre.
        return c * (1.0f - 0.75f * grooveAt (distance (p)));
    }
};

/** Soft shadow of the union of shapes, as darkening 0..1 for each pixel. */
Field castShadow (int w, int h, const std::function<float (Point)>& cover, Point offset, float blur)
{
    // Each pixel samples cover at p - offset, which moves the shape by offset; the blur then
    // softens it. Values stay in cover's range.
    Field shadow (w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shadow.at (x, y) = cover (pixelCentre (x, y) - offset);
    shadow.blur (blur);
    return shadow;
}

// The minus is one horizontal capsule; the plus is its union (max of the inside-positive
// distances) with a vertical one. Arms 5.2 × 3 = 15.6 px, radius 4.35 px.
float plusMinusDistance (Point p, Point centre, bool plus)
{
    const auto arm = 5.2f * unitPx;
    const auto radius = 1.45f * unitPx;
    auto d = capsuleDistance (p, centre - Point (arm, 0.0f), centre + Point (arm, 0.0f), radius);
    if (plus)
        d = std::max (d, capsuleDistance (p, centre - Point (0.0f, arm), centre + Point (0.0f, arm), radius));
    return d;
}
} // namespace

//==============================================================================
juce::Image paintBackground (const juce::Typeface::Ptr& typeface)
{
    using namespace geometry;
    const auto w = backgroundWidth;
    const auto h = backgroundHeight;
    Picture picture (w, h);

    const Rect panel { 0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h) };
    const auto panelRadius = panelCorner * unitPx;
    const auto seam = panel.reduced (seamInset * unitPx);
    const auto seamRadius = seamCorner * unitPx;
    const auto plateRect = namePlate * unitPx;
    const auto wellAt = wellCentre * unitPx;
    const auto wellOuter = wellRadius * unitPx;
    const auto wellInner = (wellRadius - wellRimWidth) * unitPx;
    // The tab is stretched 20 units (60 px) below its design bottom of 600, past the canvas, so
    // its lower rounded corners fall outside and the tab runs off the edge.
    const auto tabRect = Rect (tab.getX(), tab.getY(), tab.getWidth(), tab.getHeight() + 20.0f) * unitPx;
    const auto tabRadius = 6.0f * unitPx;

    // Corners in design units scaled to pixels; bevel width and rise already in pixels.
    const Plate nameplate { plateRect, 7.0f * unitPx, 9.0f, 6.0f, false };
    std::vector<Plate> buttonBases;
    for (const auto& b : buttonPlates)
        buttonBases.push_back ({ b * unitPx, 3.0f * unitPx, 6.0f, 4.5f, false });
    const Plate tabPlate { tabRect, tabRadius, 7.0f, 5.0f, false };

    // Leather over the whole panel, stitched along the seam.
    const Leather leather (w, h, panel, panelRadius, seam, seamRadius);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.set (x, y, leather.colourAt (x, y));
    stitch (picture, seam, seamRadius);

    // Everything raised above the leather throws a soft shadow down and to the right.
    const auto raised = [&] (Point p)
    {
        auto c = std::max (coverage (nameplate.distance (p)), coverage (circleDistance (p, wellAt, wellOuter)));
        for (const auto& b : buttonBases)
            c = std::max (c, coverage (b.distance (p)));
        c = std::max (c, coverage (tabPlate.distance (p)));
        c = std::max (c, coverage (plusMinusDistance (p, plusMark * unitPx, true)));
        c = std::max (c, coverage (plusMinusDistance (p, minusMark * unitPx, false)));
        return c;
    };
    // Shadow shifted (5, 7.5) px down-right and blurred by 7, darkening by up to 72%; the raised
    // parts painted later cover it where they stand.
    const auto shadow = castShadow (w, h, raised, { 5.0f, 7.5f }, 7.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.darken (x, y, 1.0f - 0.72f * shadow.at (x, y));

    // The well: a black floor with the knob's shadow on it, an inner wall and a brass rim.
    const auto knobAt = knobCentre * unitPx;
    // Pixel radius of the knob's shadow disc, centred 9, 13 px down-right of the knob centre with
    // an edge ramp from -16 to +18 px.
    const auto knobShadowRadius = 365.2f;
    // A square of half-size wellOuter + 2 around the well centre covers the whole rim.
    forPixels (picture, Rect (wellAt, wellAt), wellOuter + 2.0f, [&] (int x, int y, Point p)
               {
                   const auto offset = p - wellAt;
                   const auto r = offset.getDistanceFromOrigin();
                   const auto rim = coverage (wellOuter - r);
                   if (rim <= 0.0f)
                       return;

                   const auto angle = std::atan2 (offset.y, offset.x);
                   const auto turn = angle / (2.0f * pi) + 0.5f;

                   auto floor = rgb (0x0b0b0c) * (1.0f + 0.35f * spunGrain (turn, r * 0.8f, 127u));
                   const auto underKnob = 1.0f - smoothstep (-16.0f, 18.0f, (p - knobAt - Point (9.0f, 13.0f)).getDistanceFromOrigin() - knobShadowRadius);
                   // Distance from the point moved 20 px towards the light, so the darkened band
                   // inside the rim lies on the side towards the light, where the rim blocks it.
                   const auto underRim = smoothstep (wellInner - 14.0f, wellInner + 6.0f, (p + towardsLight() * 20.0f - wellAt).getDistanceFromOrigin());
                   floor = floor * (1.0f - 0.75f * std::max (underKnob, underRim));

                   // The inner wall shows as a thin band, lit where it faces the upper left.
                   const auto wallBand = smoothstep (wellInner - 7.0f, wellInner - 1.0f, r);
                   // Positive on the far side of the well from the light, where the inner wall
                   // faces the light.
                   const auto facing = r > 0.0f ? -offset.getDotProduct (towardsLight()) / r : 0.0f;
                   floor = mix (floor, rgb (0x2a2622) * (0.3f + 0.9f * std::max (0.0f, facing)), wallBand);

                   const auto rimCentre = (wellOuter + wellInner) * 0.5f;
                   const auto rimHalf = (wellOuter - wellInner) * 0.5f;
                   const auto profile = [&] (float radius)
                   {
                       // t is 0 at the rim's edges and 1 on its centre line, so 4.5 × sqrt(t(2 -
                       // t)) is a quarter-circle profile peaking at 4.5; here rimCentre = 403.5 px
                       // and rimHalf = 4.5 px.
                       const auto t = clamp01 (1.0f - std::abs (radius - rimCentre) / rimHalf);
                       return 4.5f * std::sqrt (t * (2.0f - t));
                   };
                   const auto dhdr = profile (r + 0.5f) - profile (r - 0.5f);
                   // max(r, 1) keeps the division finite at the well centre.
                   const auto n = normalFromSlope (offset * (dhdr / std::max (r, 1.0f)));
                   const auto brassColour = shadeBrass (n, spunGrain (turn, r, 131u), 0.02f);
                   const auto onRim = coverage (r - wellInner);

                   // onRim chooses floor or brass; rim then blends that over the panel already
                   // painted, antialiasing the well's outer edge.
                   picture.set (x, y, mix (picture.getColour (x, y), mix (floor, brassColour, onRim), rim));
               });

    // The name plate with four screws and the logo engraved.
    const Engraving logo (textPath (typeface, "VORLAN", plateRect.reduced (34.0f * unitPx, 24.0f * unitPx), 0.06f), w, h, 1.6f);
    // Screws sit 10 units (30 px) in from each corner.
    const std::array<Point, 4> screws { { plateRect.getTopLeft() + Point (10.0f, 10.0f) * unitPx,
                                          plateRect.getTopRight() + Point (-10.0f, 10.0f) * unitPx,
                                          plateRect.getBottomLeft() + Point (10.0f, -10.0f) * unitPx,
                                          plateRect.getBottomRight() + Point (-10.0f, -10.0f) * unitPx } };
    const auto screwRadius = 3.6f * unitPx;

    forPixels (picture, plateRect, 1.0f, [&] (int x, int y, Point p)
               {
                   const auto cover = coverage (nameplate.distance (p));
                   if (cover <= 0.0f)
                       return;

                   auto colour = nameplate.colour (p, 137u, &logo);
                   for (std::size_t i = 0; i < screws.size(); ++i)
                   {
                       const auto& s = screws[i];
                       const auto d = circleDistance (p, s, screwRadius);
                       // Pixels more than 3 px outside a head cannot be touched by it or its
                       // countersink.
                       if (d < -3.0f)
                           continue;

                       // A domed head in a dark countersink, with a slot at its own angle.
                       const auto slotAngle = 0.3f + 2.4f * static_cast<float> (i) + 0.5f * lattice (static_cast<int> (i), 1, 139u);
                       const Point slotDirection { std::cos (slotAngle), std::sin (slotAngle) };
                       const auto head = [&] (Point q)
                       {
                           const auto t = clamp01 (circleDistance (q, s, screwRadius) / screwRadius);
                           auto hh = 3.0f * std::sqrt (t * (2.0f - t));
                           const auto inSlot = capsuleDistance (q, s - slotDirection * screwRadius, s + slotDirection * screwRadius, 1.3f);
                           return hh - 2.2f * smoothstep (-0.8f, 0.8f, inSlot);
                       };
                       const auto n = normalFromSlope (slopeOf (head, p));
                       const auto grain = spunGrain (std::atan2 (p.y - s.y, p.x - s.x) / (2.0f * pi) + 0.5f, (p - s).getDistanceFromOrigin() * 3.0f, 141u);
                       auto screw = shadeBrass (n, grain, -0.04f);
                       const auto slot = capsuleDistance (p, s - slotDirection * screwRadius, s + slotDirection * screwRadius, 1.3f);
                       screw = mix (screw, rgb (0x120c05), 0.85f * coverage (slot));
                       // The countersink is a dark ring peaking at d = -0.2, just outside the
                       // head, falling to nothing 1.8 px either side.
                       const auto gap = 1.0f - std::abs (d + 0.2f) / 1.8f;
                       colour = mix (colour, rgb (0x140d06), 0.8f * clamp01 (gap));
                       // Coverage moved 0.8 px inward, so the dark gap stays visible around the
                       // head.
                       colour = mix (colour, screw, coverage (d - 0.8f));
                   }

                   picture.set (x, y, mix (picture.getColour (x, y), colour, cover));
               });

    // Plus and minus marks, raised brass, either side of the well.
    for (const auto& [centre, plus] : { std::pair { plusMark * unitPx, true }, std::pair { minusMark * unitPx, false } })
    {
        // Raised 3 with a 3.5 px bevel; the visited margin of 24 px exceeds the arm plus radius
        // (15.6 + 4.35 px), so each mark lies wholly inside it.
        const auto height = [&] (Point q) { return 3.0f * bevel (plusMinusDistance (q, centre, plus), 3.5f); };
        forPixels (picture, Rect (centre, centre), 8.0f * unitPx, [&] (int x, int y, Point p)
                   {
                       const auto cover = coverage (plusMinusDistance (p, centre, plus));
                       if (cover > 0.0f)
                           picture.set (x, y, mix (picture.getColour (x, y), brassAt (p, height, 0.0f, 149u), cover));
                   });
    }

    // Three plates under the toggles.
    for (std::size_t i = 0; i < buttonBases.size(); ++i)
    {
        const auto& b = buttonBases[i];
        forPixels (picture, b.rect, 1.0f, [&] (int x, int y, Point p)
                   {
                       const auto cover = coverage (b.distance (p));
                       if (cover > 0.0f)
                           picture.set (x, y, mix (picture.getColour (x, y), b.colour (p, 151u + static_cast<std::uint32_t> (i)), cover));
                   });
    }

    // The tab at the lower edge, with its emblem: a ring around the initial.
    {
        juce::Path emblem;
        // Centred on the tab's x centre at y 566 units.
        const auto emblemCentre = Point (tab.getCentreX(), 566.0f) * unitPx;
        const auto ringRadius = 12.5f * unitPx;
        emblem.addEllipse (Rect (emblemCentre, emblemCentre).expanded (ringRadius));
        emblem.addEllipse (Rect (emblemCentre, emblemCentre).expanded (ringRadius - 1.9f * unitPx));
        // Even-odd filling makes the inner ellipse a hole, leaving a ring 1.9 units (5.7 px) wide;
        // the initial's box (6.5 units) lies inside the hole (10.6 units), so it does not overlap
        // the ring.
        emblem.setUsingNonZeroWinding (false);
        emblem.addPath (textPath (typeface, "V", Rect (emblemCentre, emblemCentre).expanded (6.5f * unitPx), 0.0f));
        const Engraving engraving (emblem, w, h, 1.4f);

        forPixels (picture, tabRect, 1.0f, [&] (int x, int y, Point p)
                   {
                       const auto cover = coverage (tabPlate.distance (p));
                       if (cover > 0.0f)
                           picture.set (x, y, mix (picture.getColour (x, y), tabPlate.colour (p, 157u, &engraving), cover));
                   });
    }

    // Outside the panel's rounded corners there is nothing: black.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Multiplies each colour by the panel's coverage, so pixels outside the rounded
            // corners fade to black with an antialiased edge.
            const auto inside = coverage (roundedRectDistance (pixelCentre (x, y), panel, panelRadius));
            if (inside < 1.0f)
                picture.set (x, y, picture.getColour (x, y) * inside);
        }

    // false: the background is stored without alpha.
    return picture.toImage (false);
}

//==============================================================================
juce::Image paintDrop()
{
    using namespace geometry;
    Picture picture (dropWidth, dropHeight);
    // Centre (17, 16.5) of the 34 x 33 image.
    const Point centre { static_cast<float> (dropWidth) * 0.5f, static_cast<float> (dropHeight) * 0.5f };
    constexpr float holeRadius = 8.0f, floorRadius = 5.2f;

    for (int y = 0; y < dropHeight; ++y)
    {
        for (int x = 0; x < dropWidth; ++x)
        {
            const auto p = pixelCentre (x, y);
            const auto offset = p - centre;
            const auto r = offset.getDistanceFromOrigin();

            // A soft shadow around the hole, heavier to the upper left where the rim hides the light.
            const auto facing = r > 0.0f ? offset.getDotProduct (towardsLight()) / r : 0.0f;
            // Heavier (0.65) on the side towards the light and lighter (0.35) away from it, fading
            // from 7 px out to 16.5 px.
            const auto halo = (0.5f + 0.15f * facing) * (1.0f - smoothstep (holeRadius - 1.0f, 16.5f, r));
            const auto hole = coverage (holeRadius - r);

            // Inside: the wall lit on the far (lower right) side, a black floor.
            const auto wall = smoothstep (floorRadius, holeRadius, r);
            // The wall is lit where -facing is positive, the side away from the light; the floor
            // within 5.2 px is near-black.
            const auto inner = mix (rgb (0x050404), rgb (0x3a3430) * (0.2f + 0.8f * std::max (0.0f, -facing)), wall);

            // The leather lip catches the light on the near side.
            const auto lipDistance = (r - holeRadius - 0.6f) / 0.9f;
            // A Gaussian 0.9 px wide, centred 0.6 px outside the hole edge, on the side away from
            // the light only.
            const auto lip = 0.5f * std::exp (-lipDistance * lipDistance) * std::max (0.0f, -facing);

            const auto alpha = std::max (hole, std::max (halo, lip));
            if (alpha <= 0.0f)
                continue;

            // lip / alpha is the lip's share of this pixel's opacity, tinting the black halo
            // towards the lip colour; the max guards the division.
            const auto outside = mix (Rgb(), rgb (0x8a8078), lip / std::max (alpha, 1.0e-6f));
            picture.set (x, y, mix (outside, inner, hole), alpha);
        }
    }

    return picture.toImage (true);
}

//==============================================================================
juce::Image paintPlate (bool pressed)
{
    using namespace geometry;
    Picture picture (plateWidth, plateHeight);

    // The plate lies where the panel's own plates show under the toggles; the shadow fills the
    // margin below it and fades out before the image's edges.
    const Rect raisedRect { 14.0f, 3.0f, 237.0f, 105.0f };
    // Pressed, the plate moves (0.5, 1.5) down-right with a lower rise of 3 instead of 5 and a
    // groove.
    const auto rect = pressed ? raisedRect.translated (0.5f, 1.5f) : raisedRect;
    const Plate plate { rect, 10.0f, 8.0f, pressed ? 3.0f : 5.0f, pressed };

    // Pressed, the shadow is closer and sharper: offset (0.5, 1.5) and blur 1.5 rather than (1, 5)
    // and 3.5.
    const auto shadowOffset = pressed ? Point (0.5f, 1.5f) : Point (1.0f, 5.0f);
    const auto shadow = castShadow (plateWidth, plateHeight, [&] (Point p) { return coverage (plate.distance (p)); }, shadowOffset, pressed ? 1.5f : 3.5f);

    for (int y = 0; y < plateHeight; ++y)
    {
        for (int x = 0; x < plateWidth; ++x)
        {
            const auto p = pixelCentre (x, y);
            // Distance to the nearest image edge, ramping 0 to 1 over 3 px so the shadow fades
            // before the border.
            const auto edgeFade = smoothstep (0.0f, 3.0f, std::min ({ p.x, p.y, static_cast<float> (plateWidth) - p.x, static_cast<float> (plateHeight) - p.y }));
            // Each pixel first becomes a black shadow with alpha only; the plate is then blended
            // over it.
            picture.set (x, y, {}, (pressed ? 0.5f : 0.62f) * shadow.at (x, y) * edgeFade);
            const auto cover = coverage (plate.distance (p));
            // Different seeds give the pressed and raised plates different grain.
            if (cover > 0.0f)
                picture.blend (x, y, plate.colour (p, pressed ? 163u : 167u), cover);
        }
    }

    return picture.toImage (true);
}
} // namespace vorlan::artgen
