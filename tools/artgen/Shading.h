#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// Procedural shading for the art generator: noise, height fields, lighting, colour ramps and float
// pictures. Coordinates are pixels with pixel (x, y) covering [x, x + 1) x [y, y + 1), so its
// centre is (x + 0.5, y + 0.5); y grows downwards. All randomness comes from fixed seeds.
namespace vorlan::artgen
{
struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

Rgb operator+ (Rgb a, Rgb b);
Rgb operator* (Rgb a, float k);
Rgb mix (Rgb a, Rgb b, float t);
Rgb rgb (std::uint32_t hexRgb);

float clamp01 (float v);
float smoothstep (float edge0, float edge1, float v);

//==============================================================================
/** A picture in floats: straight (not premultiplied) colour and coverage, 0..1 each. */
class Picture final
{
public:
    Picture (int w, int h);

    int getWidth() const { return width; }
    int getHeight() const { return height; }

    Rgb getColour (int x, int y) const { return colours[index (x, y)]; }

    void set (int x, int y, Rgb c, float a = 1.0f);

    /** Composites c with coverage a over the pixel (source-over). */
    void blend (int x, int y, Rgb c, float a);

    /** Multiplies the colour by k (shadows on an opaque surface). */
    void darken (int x, int y, float k);

    /** An 8-bit image, ARGB when withAlpha, else RGB (alpha dropped). */
    juce::Image toImage (bool withAlpha) const;

private:
    std::size_t index (int x, int y) const { return static_cast<std::size_t> (y) * static_cast<std::size_t> (width) + static_cast<std::size_t> (x); }

    int width, height;
    std::vector<Rgb> colours;
    std::vector<float> alphas;
};

//==============================================================================
/** A single float per pixel: coverage masks, height fields, shadow masks. */
class Field final
{
public:
    Field (int w, int h, float initial = 0.0f);

    int getWidth() const { return width; }
    int getHeight() const { return height; }

    float& at (int x, int y) { return values[index (x, y)]; }
    float at (int x, int y) const { return values[index (x, y)]; }

    /** The value at the nearest pixel inside the field. */
    float clamped (int x, int y) const;

    /** Central-difference slope at a pixel. */
    juce::Point<float> slope (int x, int y) const;

    /** Approximate Gaussian blur of the given radius (three box passes each way). */
    void blur (float radius);

    /** Anti-aliased coverage of a path (with an optional transform) rasterised by JUCE. */
    static Field fromPath (const juce::Path& path, int w, int h, const juce::AffineTransform& transform = {});

private:
    std::size_t index (int x, int y) const { return static_cast<std::size_t> (y) * static_cast<std::size_t> (width) + static_cast<std::size_t> (x); }
    void boxPass (int radius, bool horizontal);

    int width, height;
    std::vector<float> values;
};

//==============================================================================
// Noise. Results are deterministic functions of their arguments and the seed.

/** Hash of a lattice point to 0..1. */
float lattice (int x, int y, std::uint32_t seed);

/** Smooth value noise, 0..1, one lattice cell per unit. A positive periodX wraps it along x. */
float valueNoise (float x, float y, std::uint32_t seed, int periodX = 0);

/** Fractal sum of value noise, about -1..1; each octave doubles the frequency. */
float fbm (float x, float y, std::uint32_t seed, int octaves);

/** Grain of metal brushed along one direction, about -1..1: long streaks and single-pixel lines.
    along and across are in pixels. */
float brushedGrain (float along, float across, std::uint32_t seed);

/** The same grain for circular brushing about a centre: turn is the angle in turns (0..1,
    seamless), radius in pixels. */
float spunGrain (float turn, float radius, std::uint32_t seed);

/** Distances to the nearest and second-nearest feature point of jittered cells of the given size,
    in cell units (Worley noise). */
struct CellDistances
{
    float nearest = 0.0f, second = 0.0f;
    std::uint32_t id = 0;
};
CellDistances cells (float x, float y, float cellSize, std::uint32_t seed);

//==============================================================================
// Shapes as signed distances in pixels, positive inside.

float circleDistance (juce::Point<float> p, juce::Point<float> centre, float radius);
float roundedRectDistance (juce::Point<float> p, juce::Rectangle<float> r, float corner);
float capsuleDistance (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b, float radius);

/** Coverage of a pixel by a shape from its signed distance at the pixel centre. */
inline float coverage (float distance) { return clamp01 (distance + 0.5f); }

/** A rounded bevel profile: 0 at the edge rising to 1 at `width` inside. */
float bevel (float distance, float width);

//==============================================================================
// Lighting: one light from the upper left, the viewer straight above.

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 1.0f;
};

/** Surface normal of a height field (pixels up) with the given slope. */
Vec3 normalFromSlope (juce::Point<float> slope);

/** Lambert term relative to a flat surface: 1 when flat, above 1 facing the light. */
float diffuse (Vec3 n);

/** Blinn-Phong highlight. */
float specular (Vec3 n, float shininess);

/** Brass from dark to pale by a value around 0.5 for a flat, plainly lit surface. */
Rgb brass (float value);

/** Brushed brass lit from the upper left: normal, grain (-1..1) and a broad sheen offset. */
Rgb shadeBrass (Vec3 n, float grain, float sheen);

/** Unit screen direction (y down) towards the light, for effects placed by hand. */
juce::Point<float> towardsLight();
} // namespace vorlan::artgen
