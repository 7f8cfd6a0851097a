/*
 * Checks the embedded art: that each image accessor returns one shared decoded image, even when
 * first called from several threads at once; that the resource table holds the font and eight
 * images in a fixed order; that each image has its expected size, format and PNG header; and that
 * bad bytes decode to a null image. Other tests measure the art itself: pointer frames by alpha
 * moments, rings and lens by alpha crossings along rays, and the background's brass rim and parts
 * by colour. Most loops are driven by the images table, which must stay in resource order.
 */
#include "art/Art.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

using Accessor = const juce::Image& (*) ();

// One row of the images table: the accessor under test, its resource name, and the size and
// channel layout its PNG must have.
struct ImageEntry
{
    const char* name;
    Accessor accessor;
    const char* resource; // name in the resource table
    int width, height;
    bool alpha;
};

// In resource-table order (the font is resource 0).
const std::array<ImageEntry, 8> images { {
    { "ringBg", vorlan::Art::ringBg, "ring_bg_png", 744, 744, true },
    { "ringActive", vorlan::Art::ringActive, "ring_active_png", 744, 744, true },
    { "ringPtr", vorlan::Art::ringPtr, "ring_ptr_png", 47, 1269, true },
    { "background", vorlan::Art::background, "background_png", 1350, 1800, false },
    { "drop", vorlan::Art::drop, "drop_png", 34, 33, true },
    { "lens", vorlan::Art::lens, "lens_png", 594, 594, true },
    { "btnOff", vorlan::Art::btnOff, "btn_off_png", 254, 128, true },
    { "btnOn", vorlan::Art::btnOn, "btn_on_png", 254, 128, true },
} };

int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

/** Radius along a ray from the centre at which alpha crosses `level`, searching from r0 towards
    r1 in tenths of a pixel (nearest-pixel sampling); -1 if it never does. */
double crossing (const juce::Image& image, double cx, double cy, double angle, double r0, double r1, int level)
{
    // A negative step searches inwards, as the inner ring edge does with r1 below r0.
    const auto step = r1 > r0 ? 0.1 : -0.1;
    const auto inside = [&] (double r)
    {
        // floor picks the pixel that contains the sampled point.
        const auto x = static_cast<int> (std::floor (cx + r * std::cos (angle)));
        const auto y = static_cast<int> (std::floor (cy + r * std::sin (angle)));
        return alphaAt (image, x, y) >= level;
    };

    // The state at r0 is the reference; the first radius whose state differs is the crossing, so
    // the result depends on which side the search starts.
    const auto start = inside (r0);
    for (auto r = r0; (step > 0) ? r <= r1 : r >= r1; r += step)
        if (inside (r) != start)
            return r;
    return -1.0;
}

struct RaySummary
{
    // min and max start far outside any radius so the first ray sets both; a -1 from crossing
    // pulls min down and fails the roundness checks.
    double mean = 0.0, min = 1.0e9, max = -1.0e9;
};

template <typename Measure>
RaySummary overRays (int rays, const Measure& measure)
{
    RaySummary s;
    for (int i = 0; i < rays; ++i)
    {
        // Rays sit half a step off the axes: with 360 rays at 0.5, 1.5, 2.5 degrees and so on.
        const auto r = measure (2.0 * pi * (i + 0.5) / rays);
        s.mean += r / rays;
        s.min = std::min (s.min, r);
        s.max = std::max (s.max, r);
    }
    return s;
}

/** Pixels of brass on the panel: warm (red well above blue); the leather is near neutral. */
bool isBrass (juce::Colour c)
{
    // Example: red 200 and blue 120 passes; a grey of 90, 90, 90 fails the warmth test.
    return c.getRed() > 40 && c.getRed() - c.getBlue() > 25;
}
} // namespace

//==============================================================================
// Run first in a fresh process (ctest runs each test alone), so the first calls race here.
TEST (Art, AccessorsCalledFromManyThreadsAtOnceShareOneImage)
{
    // Four threads each call every accessor once and record the address it returns.
    constexpr int threads = 4;
    std::vector<std::array<const juce::Image*, images.size()>> seen (threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&seen, t]
                              {
                                  for (std::size_t i = 0; i < images.size(); ++i)
                                      seen[static_cast<std::size_t> (t)][i] = &images[i].accessor();
                              });
    for (auto& w : workers)
        w.join();

    for (std::size_t i = 0; i < images.size(); ++i)
    {
        SCOPED_TRACE (images[i].name);
        // Every thread must have been handed the same object for each image.
        for (const auto& s : seen)
            EXPECT_EQ (s[i], seen[0][i]);
        EXPECT_TRUE (seen[0][i]->isValid());
    }
}

TEST (Art, RepeatedCallsReturnTheSameDecodedImage)
{
    for (const auto& entry : images)
    {
        SCOPED_TRACE (entry.name);
        const auto& first = entry.accessor();
        // The pixel data pointer shows the image was not decoded again behind the same reference.
        const auto pixels = first.getPixelData();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (&entry.accessor(), &first);
            EXPECT_EQ (entry.accessor().getPixelData(), pixels);
        }
    }
}

//==============================================================================
TEST (Art, ResourceTableHoldsTheFontAndTheEightImagesInOrder)
{
    // Index 0 is the font; indices 1 to 8 must match the images table in order.
    const std::array<const char*, 9> names { "BlackOpsOneRegular_ttf", "ring_bg_png", "ring_active_png",
                                             "ring_ptr_png", "background_png", "drop_png",
                                             "lens_png", "btn_off_png", "btn_on_png" };
    // Asserted, so the indexing below stays in range.
    ASSERT_EQ (BinaryData::namedResourceListSize, static_cast<int> (names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_STREQ (BinaryData::namedResourceList[i], names[i]);
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (names[i], size), nullptr);
        EXPECT_GT (size, 0);
    }

    // Shifted by one for the font at index 0.
    for (std::size_t i = 0; i < images.size(); ++i)
        EXPECT_STREQ (BinaryData::namedResourceList[i + 1], images[i].resource);
}

TEST (Art, FontResourceIsBlackOpsOneRegular)
{
    // Built from the embedded bytes directly, not through Art, to check the resource itself.
    const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::BlackOpsOneRegular_ttf,
                                                                  static_cast<std::size_t> (BinaryData::BlackOpsOneRegular_ttfSize));
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Black Ops One");
    EXPECT_EQ (typeface->getStyle(), "Regular");

    // Everything the editor sets in it: digits, signs, the point and the capitals.
    const juce::String used ("+-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Each character must give a non-empty outline, which shows the font has a glyph for it.
    for (const auto c : used)
    {
        juce::Path outline;
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (juce::FontOptions (typeface).withHeight (20.0f)), juce::String::charToString (c), 0.0f, 0.0f);
        glyphs.createPath (outline);
        EXPECT_FALSE (outline.isEmpty()) << juce::String::charToString (c);
    }
}

TEST (BrandFont, IsBlackOpsOneMadeOnceAndSharedAtAnyHeight)
{
    const auto a = vorlan::Art::brandFont (20.0f);
    const auto b = vorlan::Art::brandFont (8.5f);
    ASSERT_NE (a.getTypefacePtr(), nullptr);
    // The same typeface pointer at both heights: one typeface is shared and only the height
    // differs.
    EXPECT_EQ (a.getTypefacePtr(), b.getTypefacePtr());
    EXPECT_EQ (a.getTypefacePtr()->getName(), "Black Ops One");
    EXPECT_FLOAT_EQ (a.getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (b.getHeight(), 8.5f);
}

TEST (Art, EveryImageDecodesWithItsSizeAndChannels)
{
    for (const auto& entry : images)
    {
        SCOPED_TRACE (entry.name);
        const auto& image = entry.accessor();
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), entry.width);
        EXPECT_EQ (image.getHeight(), entry.height);
        // Images with alpha must load as ARGB, opaque ones as RGB.
        EXPECT_EQ (image.getFormat(), entry.alpha ? juce::Image::ARGB : juce::Image::RGB);

        // The PNG header itself: 8 bits per channel, RGBA (6) or RGB (2).
        int size = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::getNamedResource (entry.resource, size));
        ASSERT_GT (size, 26);
        // The IHDR chunk type sits at bytes 12 to 15, after the 8-byte signature and the 4-byte
        // chunk length; width and height follow, then bit depth at 24 and colour type at 25.
        EXPECT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
        EXPECT_EQ (bytes[24], 8);
        EXPECT_EQ (bytes[25], entry.alpha ? 6 : 2);
    }
}

TEST (Art, FailedDecodeGivesANullImageAndLeavesTheOthersUsable)
{
    // The image cache keys decoded images by their data's address, so each case has its own copy.
    const std::string garbage ("not an image at all, just some bytes");
    const std::vector<char> signatureOnly (BinaryData::ring_bg_png, BinaryData::ring_bg_png + 16);
    const std::vector<char> truncated (BinaryData::ring_bg_png, BinaryData::ring_bg_png + 200);
    std::vector<char> flipped (BinaryData::drop_png, BinaryData::drop_png + BinaryData::drop_pngSize);
    // Flips one bit halfway through the file; decode must still reject it.
    flipped[flipped.size() / 2] = static_cast<char> (flipped[flipped.size() / 2] ^ 0x10);
    // Drops the last 12 bytes, which in a PNG are the length, type and CRC of the empty IEND
    // chunk.
    std::vector<char> noEnd (BinaryData::drop_png, BinaryData::drop_png + BinaryData::drop_pngSize - 12);
    // Null data, a zero size and non-PNG bytes are covered as well as damaged PNGs.
    const std::vector<std::pair<const void*, int>> bad {
        { nullptr, 0 },
        { nullptr, 100 },
        { garbage.data(), 0 },
        { garbage.data(), static_cast<int> (garbage.size()) },
        { signatureOnly.data(), static_cast<int> (signatureOnly.size()) }, // a PNG signature alone
        { truncated.data(), static_cast<int> (truncated.size()) },         // header and a few pixel bytes
        { flipped.data(), static_cast<int> (flipped.size()) },             // one bit changed in the pixels
        { noEnd.data(), static_cast<int> (noEnd.size()) },                 // everything but the end chunk
    };
    for (std::size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE ("case " + std::to_string (i));
        EXPECT_TRUE (vorlan::Art::decode (bad[i].first, bad[i].second).isNull());
    }

    // The same bytes, whole, decode.
    const std::vector<char> whole (BinaryData::drop_png, BinaryData::drop_png + BinaryData::drop_pngSize);
    const auto copy = vorlan::Art::decode (whole.data(), static_cast<int> (whole.size()));
    // A whole copy at its own address decodes to the drop's 34 by 33, so the rejections above come
    // from the damage and not from decoding copies.
    EXPECT_EQ (copy.getBounds(), juce::Rectangle<int> (34, 33));

    // Failed decodes must not spoil the cached art.
    for (const auto& entry : images)
        EXPECT_TRUE (entry.accessor().isValid()) << entry.name;
}

//==============================================================================
TEST (Art, PointerFramesSitOnTheGridCentredAndTurnedToTheirAngles)
{
    const auto& strip = vorlan::Art::ringPtr();
    ASSERT_TRUE (strip.isValid());
    // The strip is 27 square frames of 47 pixels stacked top to bottom.
    constexpr int frame = 47, frames = 27;
    ASSERT_EQ (strip.getHeight(), frames * frame);

    for (int f = 0; f < frames; ++f)
    {
        SCOPED_TRACE ("frame " + std::to_string (f));
        const auto top = f * frame;

        // Nothing on a frame's outer rows and columns, so neighbouring frames never touch.
        for (int i = 0; i < frame; ++i)
        {
            EXPECT_EQ (alphaAt (strip, i, top), 0);
            EXPECT_EQ (alphaAt (strip, i, top + frame - 1), 0);
            EXPECT_EQ (alphaAt (strip, 0, top + i), 0);
            EXPECT_EQ (alphaAt (strip, frame - 1, top + i), 0);
        }

        // Alpha moments: the slot's centre is the frame's centre and its long axis points along
        // the clock angle 50 + 10 f degrees (both ways: a bar has no head).
        double m = 0, mx = 0, my = 0;
        for (int y = 0; y < frame; ++y)
            for (int x = 0; x < frame; ++x)
            {
                // Pixel centres are at x + 0.5, so a shape centred in the frame gives cx and cy of
                // 23.5.
                const auto a = alphaAt (strip, x, top + y) / 255.0;
                m += a;
                mx += a * (x + 0.5);
                my += a * (y + 0.5);
            }
        ASSERT_GT (m, 200.0);
        const auto cx = mx / m, cy = my / m;
        EXPECT_NEAR (cx, frame * 0.5, 0.5);
        EXPECT_NEAR (cy, frame * 0.5, 0.5);

        double sxx = 0, syy = 0, sxy = 0;
        for (int y = 0; y < frame; ++y)
            for (int x = 0; x < frame; ++x)
            {
                const auto a = alphaAt (strip, x, top + y) / 255.0;
                const auto dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                sxx += a * dx * dx;
                syy += a * dy * dy;
                sxy += a * dx * dy;
            }
        // The principal axis from the second moments, as an angle measured from +x towards +y.
        const auto axis = 0.5 * std::atan2 (2.0 * sxy, sxx - syy); // screen angle, y down
        // Adding 90 degrees gives a clock angle: 0 at twelve o'clock, growing clockwise since y
        // points down.
        const auto clock = axis * 180.0 / pi + 90.0;
        // Example: frame 0 expects 50 degrees and frame 26 expects 310.
        const auto expected = 50.0 + 10.0 * f;
        // Remainder by 180 counts opposite directions as equal, since the axis has no direction.
        EXPECT_NEAR (std::remainder (clock - expected, 180.0), 0.0, 1.0);

        // Only meaningful for a long shape: the spread along the axis well above the spread across.
        const auto mean = (sxx + syy) * 0.5, spread = std::sqrt ((sxx - syy) * (sxx - syy) * 0.25 + sxy * sxy);
        EXPECT_GT (mean + spread, 2.0 * (mean - spread));
    }
}

TEST (Art, RingsAreAnnuliOfTheirRadii)
{
    struct RingEntry
    {
        const char* name;
        Accessor accessor;
        int bodyMinAlpha, bodyMaxAlpha;
    };
    const std::array<RingEntry, 2> rings { {
        { "ringBg", vorlan::Art::ringBg, 255, 255 },
        { "ringActive", vorlan::Art::ringActive, 100, 116 },
    } };

    for (const auto& entry : rings)
    {
        SCOPED_TRACE (entry.name);
        const auto& ring = entry.accessor();
        ASSERT_TRUE (ring.isValid());
        const auto c = ring.getWidth() * 0.5;
        // The crossing level is about half the body's lowest alpha: 128 for ringBg, 50 for
        // ringActive.
        const auto half = (entry.bodyMinAlpha + 1) / 2;

        // Both searches start at 326, inside the body: the outer edge outwards to 371, the inner
        // edge inwards to 280.
        const auto outer = overRays (360, [&] (double a) { return crossing (ring, c, c, a, 326.0, 371.0, half); });
        const auto inner = overRays (360, [&] (double a) { return crossing (ring, c, c, a, 326.0, 280.0, half); });
        EXPECT_NEAR (outer.mean, 365.0, 1.0);
        EXPECT_NEAR (inner.mean, 287.0, 1.0);
        // A spread under 1.5 pixels over all rays shows each edge is round and centred on the
        // image.
        EXPECT_LT (outer.max - outer.min, 1.5) << "outer edge not round";
        EXPECT_LT (inner.max - inner.min, 1.5) << "inner edge not round";

        int bodyMin = 255, bodyMax = 0, maxAlpha = 0, outsideMax = 0;
        for (int y = 0; y < ring.getHeight(); ++y)
            for (int x = 0; x < ring.getWidth(); ++x)
            {
                const auto r = std::hypot (x + 0.5 - c, y + 0.5 - c);
                const auto a = alphaAt (ring, x, y);
                maxAlpha = std::max (maxAlpha, a);
                // Radii 290 to 362 must be body; below 285 or above 367 must be fully transparent;
                // the two bands between hold the edge's antialiasing and are checked only against
                // maxAlpha.
                if (r > 290.0 && r < 362.0)
                {
                    bodyMin = std::min (bodyMin, a);
                    bodyMax = std::max (bodyMax, a);
                }
                else if (r < 285.0 || r > 367.0)
                {
                    outsideMax = std::max (outsideMax, a);
                }
            }
        EXPECT_GE (bodyMin, entry.bodyMinAlpha);
        EXPECT_LE (bodyMax, entry.bodyMaxAlpha);
        EXPECT_LE (maxAlpha, entry.bodyMaxAlpha);
        EXPECT_EQ (outsideMax, 0) << "centre and corners must be transparent";
    }
}

TEST (Art, LensIsAnOpaqueDiscOfItsRadius)
{
    const auto& lens = vorlan::Art::lens();
    ASSERT_TRUE (lens.isValid());
    const auto c = lens.getWidth() * 0.5;

    // Alpha 128 marks the edge, searched outwards from 280 to 297 along each ray.
    const auto edge = overRays (360, [&] (double a) { return crossing (lens, c, c, a, 280.0, 297.0, 128); });
    EXPECT_NEAR (edge.mean, 294.0, 1.0);
    EXPECT_LT (edge.max - edge.min, 1.5);

    for (int y = 0; y < lens.getHeight(); ++y)
        for (int x = 0; x < lens.getWidth(); ++x)
        {
            const auto r = std::hypot (x + 0.5 - c, y + 0.5 - c);
            // Between 292.5 and 295.5 the antialiased edge may take any alpha.
            if (r < 292.5)
            {
                ASSERT_EQ (alphaAt (lens, x, y), 255) << x << "," << y;
            }
            else if (r > 295.5)
            {
                ASSERT_EQ (alphaAt (lens, x, y), 0) << x << "," << y;
            }
        }
}

//==============================================================================
TEST (Art, BackgroundWellIsCentredWhereTheKnobSits)
{
    const auto& bg = vorlan::Art::background();
    ASSERT_TRUE (bg.isValid());
    // The background is three pixels per design unit; the knob's nominal centre is (224.3, 305.3)
    // in design units.
    constexpr double unit = 3.0, cx0 = 224.3 * unit, cy0 = 305.3 * unit;

    // The outer edge of the brass rim along rays from the nominal centre, then a least-squares
    // circle through those edge points.
    std::vector<std::pair<double, double>> edge;
    for (int i = 0; i < 720; ++i)
    {
        const auto a = 2.0 * pi * i / 720.0;
        auto onRim = false;
        // Searches outwards from 126 to 142 units; the edge is the first non-brass pixel after
        // some brass, so dark pixels before the rim are passed over.
        for (double r = 126.0 * unit; r <= 142.0 * unit; r += 0.25)
        {
            const auto x = cx0 + r * std::cos (a), y = cy0 + r * std::sin (a);
            const auto brass = isBrass (bg.getPixelAt (static_cast<int> (x), static_cast<int> (y)));
            if (onRim && ! brass)
            {
                edge.emplace_back (x, y);
                break;
            }
            onRim = onRim || brass;
        }
    }
    // Most of the 720 rays must find the rim.
    ASSERT_GT (edge.size(), 700u);

    // Kasa fit: x^2 + y^2 + D x + E y + F = 0.
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0, sz = 0;
    const auto n = static_cast<double> (edge.size());
    for (const auto& [px, py] : edge)
    {
        // Coordinates relative to the nominal centre keep the sums small; d and e come out as
        // small offsets.
        const auto x = px - cx0, y = py - cy0, z = x * x + y * y;
        sx += x; sy += y; sxx += x * x; syy += y * y; sxy += x * y; sxz += x * z; syz += y * z; sz += z;
    }
    const auto det3 = [] (double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2, double c3)
    { return a1 * (b2 * c3 - b3 * c2) - a2 * (b1 * c3 - b3 * c1) + a3 * (b1 * c2 - b2 * c1); };
    // Cramer's rule on the normal equations for D, E and F.
    const auto det = det3 (sxx, sxy, sx, sxy, syy, sy, sx, sy, n);
    ASSERT_GT (std::abs (det), 0.0);
    const auto d = det3 (-sxz, sxy, sx, -syz, syy, sy, -sz, sy, n) / det;
    const auto e = det3 (sxx, -sxz, sx, sxy, -syz, sy, sx, -sz, n) / det;
    const auto f = det3 (sxx, sxy, -sxz, sxy, syy, -syz, sx, sy, -sz) / det;
    // The circle's centre is (-D / 2, -E / 2) and its radius sqrt(D² / 4 + E² / 4 - F), shifted
    // back by the nominal centre.
    const auto cx = cx0 - d / 2.0, cy = cy0 - e / 2.0;
    const auto radius = std::sqrt (d * d / 4.0 + e * e / 4.0 - f);

    EXPECT_NEAR (cx / unit, 224.3, 1.0);
    EXPECT_NEAR (cy / unit, 305.3, 1.0);
    EXPECT_NEAR (radius / unit, 136.0, 1.0);

    // Inside the rim the well is black.
    double light = 0;
    int count = 0;
    for (int i = 0; i < 360; ++i)
    {
        const auto a = 2.0 * pi * i / 360.0;
        // Samples from 100 to 128 units, inside the rim, every 3 pixels along each of 360 rays.
        for (double r = 100.0 * unit; r < 128.0 * unit; r += 3.0)
        {
            light += static_cast<double> (bg.getPixelAt (static_cast<int> (cx + r * std::cos (a)), static_cast<int> (cy + r * std::sin (a))).getPerceivedBrightness());
            ++count;
        }
    }
    // Perceived brightness is on a 0 to 1 scale; the mean must stay under 0.06.
    EXPECT_LT (light / count, 0.06);
}

TEST (Art, BackgroundBrassPartsLieAtTheirDesignPositions)
{
    const auto& bg = vorlan::Art::background();
    ASSERT_TRUE (bg.isValid());
    constexpr float unit = 3.0f;

    struct Part
    {
        const char* name;
        juce::Rectangle<float> expected; // design units
        float searchBottom;              // rows from here down are not searched (design units)
        bool centreOnly;                 // the marks: only where they are, not how big
    };
    // The tab runs off the panel's lower edge; only its part above the seam is measured.
    const std::array<Part, 7> parts { {
        { "name plate", { 86.0f, 29.0f, 279.0f, 104.0f }, 600.0f, false },
        { "plus mark", { 95.0f, 188.0f, 10.0f, 10.0f }, 600.0f, true },
        { "minus mark", { 344.0f, 188.0f, 10.0f, 10.0f }, 600.0f, true },
        { "left plate", { 101.0f, 481.0f, 73.0f, 34.0f }, 600.0f, false },
        { "middle plate", { 190.0f, 481.0f, 72.0f, 34.0f }, 600.0f, false },
        { "right plate", { 279.0f, 481.0f, 72.0f, 34.0f }, 600.0f, false },
        { "tab", { 193.0f, 537.0f, 64.0f, 63.0f }, 580.0f, false },
    } };

    for (const auto& part : parts)
    {
        SCOPED_TRACE (part.name);
        // The search box is the expected rectangle grown by 6 units, clipped to the 450-unit-wide
        // panel and to searchBottom, then scaled to pixels.
        const auto search = part.expected.expanded (6.0f).getIntersection ({ 0.0f, 0.0f, 450.0f, part.searchBottom }) * unit;
        auto found = juce::Rectangle<int>();
        auto first = true;
        for (auto y = static_cast<int> (search.getY()); y < static_cast<int> (search.getBottom()); ++y)
            for (auto x = static_cast<int> (search.getX()); x < static_cast<int> (search.getRight()); ++x)
                if (isBrass (bg.getPixelAt (x, y)))
                {
                    // found grows to the bounding box of every brass pixel in the search box.
                    found = first ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
                    first = false;
                }

        ASSERT_FALSE (first) << "no brass found";
        const auto bounds = found.toFloat() / unit;
        // The marks are compared by centre only.
        if (part.centreOnly)
        {
            EXPECT_NEAR (bounds.getCentreX(), part.expected.getCentreX(), 1.0f);
            EXPECT_NEAR (bounds.getCentreY(), part.expected.getCentreY(), 1.0f);
            continue;
        }
        // A part cut by searchBottom must end there: the tab's bottom at 600 is measured at 580.
        const auto expectedBottom = std::min (part.expected.getBottom(), part.searchBottom);
        EXPECT_NEAR (bounds.getX(), part.expected.getX(), 1.0f);
        EXPECT_NEAR (bounds.getY(), part.expected.getY(), 1.0f);
        EXPECT_NEAR (bounds.getRight(), part.expected.getRight(), 1.0f);
        EXPECT_NEAR (bounds.getBottom(), expectedBottom, 1.0f);
    }
}
