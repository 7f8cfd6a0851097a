/*
 * Provides the art generator's procedural toolkit. An integer hash feeds lattice values, which the
 * value noise, fbm, the two grain functions and the cell distances build on. Signed-distance
 * helpers and bevel turn shapes into coverage and height profiles. A Field's slope becomes a
 * normal that diffuse, specular and shadeBrass light using one shared, lazily built light. Picture
 * accumulates float colour and coverage until toImage quantises it with a seeded dither, so every
 * output is a pure function of coordinates and seeds.
 */
#include "Shading.h"

#include <algorithm>
#include <cmath>

namespace vorlan::artgen
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Mixes both coordinates and the seed into 32 bits; negative coordinates wrap modulo 2^32 when
// cast, so they hash like any other value.
std::uint32_t hash (int x, int y, std::uint32_t seed)
{
    auto h = static_cast<std::uint32_t> (x) * 0x8da6b343u;
    h ^= static_cast<std::uint32_t> (y) * 0xd8163841u;
    h ^= seed * 0xcb1ab31fu + 0x9e3779b9u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Keeps the top 24 bits, which a float holds exactly, so the result lies in [0, 1): 0xffffffff
// gives 16777215 / 16777216.
float unit (std::uint32_t h)
{
    return static_cast<float> (h >> 8) * (1.0f / 16777216.0f);
}

// Quintic 6t^5 - 15t^4 + 10t^3 has zero first and second derivatives at 0 and 1, so interpolated
// noise shows no creases at cell borders; fade (0.5) is 0.5.
float fade (float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// C++ % keeps the dividend's sign, so negatives are shifted up: wrap (-1, 6) gives -1 + 6 = 5.
int wrap (int v, int period)
{
    const auto m = v % period;
    return m < 0 ? m + period : m;
}

struct Light
{
    // direction is the unit vector towards the light; halfway is the unit vector between it and
    // the viewer at (0, 0, 1), as Blinn-Phong needs.
    Vec3 direction, halfway;
};

Vec3 normalised (Vec3 v)
{
    const auto length = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
    return { v.x / length, v.y / length, v.z / length };
}

float dot (Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

const Light& light()
{
    // Built once on first use; a function-local static is initialised only once, even across
    // threads.
    static const Light l = []
    {
        const auto d = normalised ({ -0.48f, -0.6f, 0.64f });
        return Light { d, normalised ({ d.x, d.y, d.z + 1.0f }) };
    }();
    return l;
}
} // namespace

//==============================================================================
Rgb operator+ (Rgb a, Rgb b)
{
    return { a.r + b.r, a.g + b.g, a.b + b.b };
}

Rgb operator* (Rgb a, float k)
{
    return { a.r * k, a.g * k, a.b * k };
}

// t is not clamped, so values outside 0..1 extrapolate past a or b.
Rgb mix (Rgb a, Rgb b, float t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// Reads 0xRRGGBB and ignores the top byte: 0x804000 gives (128/255, 64/255, 0).
Rgb rgb (std::uint32_t hexRgb)
{
    return { static_cast<float> ((hexRgb >> 16) & 0xffu) / 255.0f,
             static_cast<float> ((hexRgb >> 8) & 0xffu) / 255.0f,
             static_cast<float> (hexRgb & 0xffu) / 255.0f };
}

float clamp01 (float v)
{
    return std::clamp (v, 0.0f, 1.0f);
}

// Hermite 3t^2 - 2t^3 of the clamped position: smoothstep (0, 2, 1) gives t = 0.5 and returns 0.5.
float smoothstep (float edge0, float edge1, float v)
{
    const auto t = clamp01 ((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

//==============================================================================
Picture::Picture (int w, int h)
    : width (w)
    , height (h)
    , colours (static_cast<std::size_t> (w) * static_cast<std::size_t> (h))
    , alphas (static_cast<std::size_t> (w) * static_cast<std::size_t> (h), 0.0f)
{
}

void Picture::set (int x, int y, Rgb c, float a)
{
    colours[index (x, y)] = c;
    alphas[index (x, y)] = a;
}

// Source-over on straight colour: below is the existing coverage left visible, and the colour is
// the coverage-weighted average. The early return keeps out above zero for the division. Example:
// opaque red under blue at a = 0.5 gives below 0.5, out 1, an even mix.
void Picture::blend (int x, int y, Rgb c, float a)
{
    if (a <= 0.0f)
        return;

    const auto i = index (x, y);
    const auto below = alphas[i] * (1.0f - a);
    const auto out = a + below;
    colours[i] = (c * a + colours[i] * below) * (1.0f / out);
    alphas[i] = out;
}

// Alpha is left untouched.
void Picture::darken (int x, int y, float k)
{
    auto& c = colours[index (x, y)];
    c = c * k;
}

juce::Image Picture::toImage (bool withAlpha) const
{
    juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    // A quarter-level dither keeps the dark gradients from banding; it is seeded, so repeatable.
    const auto toByte = [] (float v, float dither)
    {
        // Adds 0.5 and floors to round, then clamps because the dither can push 255.5 past the
        // byte range.
        return static_cast<juce::uint8> (std::clamp (static_cast<int> (std::floor (clamp01 (v) * 255.0f + 0.5f + dither)), 0, 255));
    };

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto c = colours[index (x, y)];
            // RGB images get coverage 1, which becomes byte 255.
            const auto a = withAlpha ? alphas[index (x, y)] : 1.0f;
            // Dither spans -0.25 to 0.25 of a step and is shared by all three channels, so it
            // shifts brightness without tinting; alpha is never dithered.
            const auto dither = (lattice (x, y, 7919u) - 0.5f) * 0.5f;
            const auto colour = juce::Colour::fromRGBA (toByte (c.r, dither), toByte (c.g, dither), toByte (c.b, dither), toByte (a, 0.0f));
            data.setPixelColour (x, y, colour);
        }
    }

    return image;
}

//==============================================================================
Field::Field (int w, int h, float initial)
    : width (w)
    , height (h)
    , values (static_cast<std::size_t> (w) * static_cast<std::size_t> (h), initial)
{
}

float Field::clamped (int x, int y) const
{
    // Replicates edge pixels for any out-of-range coordinate.
    return values[index (std::clamp (x, 0, width - 1), std::clamp (y, 0, height - 1))];
}

juce::Point<float> Field::slope (int x, int y) const
{
    // At a border the clamped neighbour is the pixel itself, so x = 0 yields (v1 - v0) * 0.5, half
    // a one-sided difference.
    return { (clamped (x + 1, y) - clamped (x - 1, y)) * 0.5f,
             (clamped (x, y + 1) - clamped (x, y - 1)) * 0.5f };
}

// Sliding-window mean: the sum is primed over the window around index 0, then each step adds the
// pixel entering and drops the one leaving. Results go to line first because the window reads up
// to radius + 1 ahead and must see unblurred values. Radius 1 at the start sums v0 + v0 + v1 (edge
// replicated) times 1/3.
void Field::boxPass (int radius, bool horizontal)
{
    const auto lines = horizontal ? height : width;
    const auto length = horizontal ? width : height;
    std::vector<float> line (static_cast<std::size_t> (length));
    const auto scale = 1.0f / static_cast<float> (2 * radius + 1);

    for (int l = 0; l < lines; ++l)
    {
        const auto read = [&] (int i)
        {
            const auto c = std::clamp (i, 0, length - 1);
            return horizontal ? at (c, l) : at (l, c);
        };

        auto sum = 0.0f;
        for (int i = -radius; i <= radius; ++i)
            sum += read (i);

        for (int i = 0; i < length; ++i)
        {
            line[static_cast<std::size_t> (i)] = sum * scale;
            sum += read (i + radius + 1) - read (i - radius);
        }

        for (int i = 0; i < length; ++i)
            (horizontal ? at (i, l) : at (l, i)) = line[static_cast<std::size_t> (i)];
    }
}

void Field::blur (float radius)
{
    // Three box passes of width w approximate a Gaussian of sigma sqrt((w^2 - 1) / 4).
    const auto w = std::sqrt (4.0f * radius * radius + 1.0f);
    // Radius 2 gives w = sqrt (17) = 4.12, (w - 1) / 2 = 1.56, rounded to box radius 2 (five
    // wide). The minimum of 1 means even radius 0 blurs with a three-wide box.
    const auto boxRadius = std::max (1, static_cast<int> (std::lround ((w - 1.0f) * 0.5f)));

    // Box passes are separable and linear, so alternating directions equals three horizontal then
    // three vertical.
    for (int pass = 0; pass < 3; ++pass)
    {
        boxPass (boxRadius, true);
        boxPass (boxRadius, false);
    }
}

Field Field::fromPath (const juce::Path& path, int w, int h, const juce::AffineTransform& transform)
{
    juce::Image mask (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    {
        // The inner block ends the Graphics before the mask's pixels are read back.
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillPath (path, transform);
    }

    Field field (w, h);
    const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            field.at (x, y) = static_cast<float> (*data.getPixelPointer (x, y)) / 255.0f;

    return field;
}

//==============================================================================
float lattice (int x, int y, std::uint32_t seed)
{
    return unit (hash (x, y, seed));
}

float valueNoise (float x, float y, std::uint32_t seed, int periodX)
{
    const auto fx = std::floor (x);
    const auto fy = std::floor (y);
    const auto tx = fade (x - fx);
    const auto ty = fade (y - fy);
    auto x0 = static_cast<int> (fx);
    auto x1 = x0 + 1;
    const auto y0 = static_cast<int> (fy);

    // x0 and x1 wrap separately, so with period 6, x = 5.3 blends lattice 5 with lattice 0 and the
    // noise repeats seamlessly; y never wraps.
    if (periodX > 0)
    {
        x0 = wrap (x0, periodX);
        x1 = wrap (x1, periodX);
    }

    // Bilinear blend of the four corner values with faded weights; being a convex mix of [0, 1)
    // values, the result stays in [0, 1).
    const auto top = lattice (x0, y0, seed) + (lattice (x1, y0, seed) - lattice (x0, y0, seed)) * tx;
    const auto bottom = lattice (x0, y0 + 1, seed) + (lattice (x1, y0 + 1, seed) - lattice (x0, y0 + 1, seed)) * tx;
    return top + (bottom - top) * ty;
}

float fbm (float x, float y, std::uint32_t seed, int octaves)
{
    auto sum = 0.0f;
    auto amplitude = 1.0f;
    auto norm = 0.0f;
    for (int o = 0; o < octaves; ++o)
    {
        sum += (valueNoise (x, y, seed + static_cast<std::uint32_t> (o) * 101u) - 0.5f) * amplitude;
        // Each octave deviates at most half its amplitude from 0.5, so dividing by norm bounds the
        // sum to -1..1; three octaves give norm 0.5 + 0.25 + 0.125 = 0.875.
        norm += amplitude * 0.5f;
        amplitude *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
    }
    return sum / norm;
}

float brushedGrain (float along, float across, std::uint32_t seed)
{
    // Dividing along by far larger scales than across stretches features into lines along the
    // brushing direction.
    const auto fine = valueNoise (along / 48.0f, across / 0.7f, seed) - 0.5f;
    const auto mid = valueNoise (along / 190.0f, across / 2.4f, seed + 1u) - 0.5f;
    const auto coarse = valueNoise (along / 700.0f, across / 10.0f, seed + 2u) - 0.5f;
    // Only noise above 0.84 survives, scaled by 5, so a streak adds at most 0.8 and is zero almost
    // everywhere.
    const auto streak = std::max (0.0f, valueNoise (along / 420.0f, across / 0.55f, seed + 3u) - 0.84f) * 5.0f;
    return fine * 1.0f + mid * 0.7f + coarse * 0.5f + streak;
}

float spunGrain (float turn, float radius, std::uint32_t seed)
{
    // turn is multiplied by the same integer used as the period, so turn 0 and 1 land on lattice 0
    // and the period, which wrap to the same column.
    const auto fine = valueNoise (turn * 96.0f, radius / 0.7f, seed, 96) - 0.5f;
    const auto mid = valueNoise (turn * 24.0f, radius / 2.4f, seed + 1u, 24) - 0.5f;
    const auto coarse = valueNoise (turn * 6.0f, radius / 10.0f, seed + 2u, 6) - 0.5f;
    const auto streak = std::max (0.0f, valueNoise (turn * 12.0f, radius / 0.55f, seed + 3u, 12) - 0.84f) * 5.0f;
    return fine * 1.0f + mid * 0.7f + coarse * 0.5f + streak;
}

CellDistances cells (float x, float y, float cellSize, std::uint32_t seed)
{
    const auto gx = x / cellSize;
    const auto gy = y / cellSize;
    const auto cx = static_cast<int> (std::floor (gx));
    const auto cy = static_cast<int> (std::floor (gy));

    CellDistances result { 1.0e9f, 1.0e9f, 0 };
    for (int dy = -1; dy <= 1; ++dy)
    {
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto h = hash (cx + dx, cy + dy, seed);
            // Each feature point sits 0.1 to 0.9 across its cell; a second hash with seed + 17
            // gives y jitter unrelated to x.
            const auto px = static_cast<float> (cx + dx) + 0.1f + 0.8f * unit (h);
            const auto py = static_cast<float> (cy + dy) + 0.1f + 0.8f * unit (hash (cx + dx, cy + dy, seed + 17u));
            // Distances are in cell units. id is the nearest cell's hash, constant across that
            // cell. A tie with nearest only updates second.
            const auto d = std::hypot (px - gx, py - gy);
            if (d < result.nearest)
            {
                result.second = result.nearest;
                result.nearest = d;
                result.id = h;
            }
            else if (d < result.second)
            {
                result.second = d;
            }
        }
    }
    return result;
}

//==============================================================================
float circleDistance (juce::Point<float> p, juce::Point<float> centre, float radius)
{
    return radius - p.getDistanceFrom (centre);
}

float roundedRectDistance (juce::Point<float> p, juce::Rectangle<float> r, float corner)
{
    // q is the offset from the rectangle shrunk by corner on each side. Example: rect 0..10,
    // corner 2, p at the centre gives qx = qy = -3, outside 0, inside -3, distance 2 + 3 = 5.
    const auto qx = std::abs (p.x - r.getCentreX()) - (r.getWidth() * 0.5f - corner);
    const auto qy = std::abs (p.y - r.getCentreY()) - (r.getHeight() * 0.5f - corner);
    const auto outside = std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f));
    const auto inside = std::min (std::max (qx, qy), 0.0f);
    return corner - (outside + inside);
}

float capsuleDistance (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b, float radius)
{
    const auto ab = b - a;
    const auto ap = p - a;
    const auto lengthSquared = ab.x * ab.x + ab.y * ab.y;
    // Projects p onto the segment, clamped to its ends; when a equals b, t is 0 and the capsule is
    // a circle.
    const auto t = lengthSquared > 0.0f ? std::clamp ((ap.x * ab.x + ap.y * ab.y) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return radius - p.getDistanceFrom (a + ab * t);
}

float bevel (float distance, float width)
{
    const auto t = clamp01 (distance / width);
    // Quarter sine: distance at or below 0 gives 0, half of width gives sin (pi/4) = 0.707.
    return std::sin (t * pi * 0.5f);
}

//==============================================================================
Vec3 normalFromSlope (juce::Point<float> slope)
{
    // A height gradient (dx, dy) tilts the normal away from the uphill direction before
    // normalising.
    return normalised ({ -slope.x, -slope.y, 1.0f });
}

float diffuse (Vec3 n)
{
    // Dividing by direction.z, the dot product for a flat normal, makes a flat surface exactly 1.
    return std::max (0.0f, dot (n, light().direction)) / light().direction.z;
}

float specular (Vec3 n, float shininess)
{
    return std::pow (std::max (0.0f, dot (n, light().halfway)), shininess);
}

Rgb brass (float value)
{
    struct Stop
    {
        float at;
        std::uint32_t colour;
    };
    static constexpr Stop stops[] = {
        { 0.00f, 0x1c1208 }, { 0.20f, 0x523818 }, { 0.38f, 0x8c672e }, { 0.52f, 0xb48c46 },
        { 0.66f, 0xd2ae64 }, { 0.82f, 0xeed396 }, { 1.00f, 0xfff3d6 }
    };

    const auto v = clamp01 (value);
    // Linear between the surrounding stops: 0.45 lies between 0.38 and 0.52, giving t = 0.5.
    for (std::size_t i = 1; i < std::size (stops); ++i)
        if (v <= stops[i].at)
            return mix (rgb (stops[i - 1].colour), rgb (stops[i].colour), (v - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));

    return rgb (stops[std::size (stops) - 1].colour);
}

Rgb shadeBrass (Vec3 n, float grain, float sheen)
{
    // A flat normal with no grain or sheen gives diffuse 1 and specular 0.9055^28, about 0.062, so
    // v = 0.1 + 0.4 + 0.034 = 0.534.
    const auto v = 0.1f + 0.4f * diffuse (n) + 0.55f * specular (n, 28.0f) + sheen + 0.065f * grain;
    return brass (v);
}

juce::Point<float> towardsLight()
{
    const auto& d = light().direction;
    const auto length = std::hypot (d.x, d.y);
    // Drops z and rescales the rest: (-0.48, -0.6) over 0.768 gives about (-0.625, -0.781), up and
    // left on screen.
    return { d.x / length, d.y / length };
}
} // namespace vorlan::artgen
