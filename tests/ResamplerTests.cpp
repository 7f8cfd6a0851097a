/*
 * Checks the tap planner and the image resampler in vorlan::pixels against independent
 * double-precision arithmetic. planTaps gives, for each output index, a first source sample, a tap
 * count, and an offset into one packed weight array. The Taps tests rebuild each weight from a
 * local Lanczos kernel and check the sizes, offsets and border cuts. The Resample tests cover null
 * and same-size input, agreement with measure::referenceResample, exact uniform colour, the output
 * format, and premultiplied colour at a transparent edge.
 */
#include "lookandfeel/Resampler.h"
#include "support/Pictures.h"
#include "measure/ReferenceResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
// Converts an int index or size to std::size_t, so it can index the tap vectors and compare with
// their sizes without sign warnings.
std::size_t at (int i)
{
    return static_cast<std::size_t> (i);
}

/** The Lanczos (a = 3) weight of source sample i for an output centred at `centre`, in double
    precision and before normalisation. */
double lanczosWeight (int i, double centre, double support)
{
    // The distance is measured in units of support, so when reducing the kernel widens to cover 3
    // × support source samples on each side.
    const auto x = std::abs ((i - centre) / support);
    // Near zero the formula below is 0/0, so its limit of 1 is returned directly.
    if (x < 1.0e-5)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const auto p = x * 3.14159265358979323846;
    // This is sinc(x)·sinc(x/3). It is zero at every nonzero integer x, which the tests below
    // depend on.
    return 3.0 * std::sin (p) * std::sin (p / 3.0) / (p * p);
}

/** Random colours with random alpha, a few pixels fully transparent and a few fully opaque. */
juce::Image randomImage (int width, int height, juce::int64 seed)
{
    juce::Random random (seed);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // About one pixel in six is fully transparent and one in six fully opaque; the rest
            // get a random alpha.
            const auto pick = random.nextInt (6);
            const auto alpha = pick == 0 ? 0 : pick == 1 ? 255 : random.nextInt (256);
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (random.nextInt (256)),
                                                  static_cast<juce::uint8> (random.nextInt (256)),
                                                  static_cast<juce::uint8> (random.nextInt (256)),
                                                  static_cast<juce::uint8> (alpha)));
        }
    }
    return image;
}

// True only when the image is ARGB and its pixel data reports the software image type's ID.
bool isSoftwareArgb (const juce::Image& image)
{
    return image.getFormat() == juce::Image::ARGB
        && image.getPixelData()->createType()->getTypeID() == juce::SoftwareImageType().getTypeID();
}
} // namespace

//==============================================================================
TEST (Taps, PlansAreConsistentAndWeightsAreNormalisedLanczos)
{
    // Covers identity, one-pixel sources and destinations, small odd ratios, exact threefold
    // reduction and non-integer ratios both ways.
    const std::array<std::pair<int, int>, 11> sizes { {
        { 1, 1 }, { 1, 5 }, { 5, 1 }, { 2, 3 }, { 7, 3 }, { 3, 7 }, { 10, 30 },
        { 100, 99 }, { 1350, 450 }, { 744, 495 }, { 47, 112 },
    } };

    for (const auto& [src, dst] : sizes)
    {
        SCOPED_TRACE (std::to_string (src) + " -> " + std::to_string (dst));
        const auto taps = vorlan::pixels::planTaps (src, dst);
        ASSERT_EQ (taps.first.size(), at (dst));
        ASSERT_EQ (taps.count.size(), at (dst));
        ASSERT_EQ (taps.offset.size(), at (dst));
        // The weights are packed: their total length is the sum of all tap counts.
        EXPECT_EQ (taps.weights.size(), at (std::accumulate (taps.count.begin(), taps.count.end(), 0)));

        const auto scale = static_cast<double> (src) / dst;
        // Enlarging keeps a kernel radius of 3 source samples, while reducing by s stretches it to
        // 3s.
        const auto support = std::max (scale, 1.0);
        auto expectedOffset = 0;
        for (int j = 0; j < dst; ++j)
        {
            const auto first = taps.first[at (j)], count = taps.count[at (j)];
            // Offsets are the running sum of the counts, so output j's weights run from offset[j]
            // to offset[j] + count[j].
            ASSERT_EQ (taps.offset[at (j)], expectedOffset) << "output " << j;
            expectedOffset += count;

            // Only samples inside the source, and all of those within the kernel's reach.
            ASSERT_GE (count, 1);
            EXPECT_GE (first, 0);
            EXPECT_LE (first + count, src);
            // Maps the centre of output pixel j into source coordinates. For 1350 → 450, scale is
            // 3 and output 0 sits at 0.5 × 3 − 0.5 = 1.
            const auto centre = (j + 0.5) * scale - 0.5;
            EXPECT_EQ (first, std::max (0, static_cast<int> (std::floor (centre - 3.0 * support))));

            // The reference sum covers only the taps kept, so weights cut at a border must still
            // be renormalised to 1.
            double sum = 0.0, reference = 0.0;
            for (int i = 0; i < count; ++i)
                reference += lanczosWeight (first + i, centre, support);
            for (int i = 0; i < count; ++i)
            {
                const auto w = static_cast<double> (taps.weights[at (taps.offset[at (j)] + i)]);
                sum += w;
                EXPECT_NEAR (w, lanczosWeight (first + i, centre, support) / reference, 2.0e-5) << "output " << j << " tap " << i;
            }
            EXPECT_NEAR (sum, 1.0, 1.0e-5) << "output " << j;
        }
    }
}

TEST (Taps, ReducingByThreeUsesNineteenTapsCentredOnEveryThirdSample)
{
    // The background art at three times the design grid, brought down to it.
    const auto taps = vorlan::pixels::planTaps (1350, 450);
    // Outputs 3 to 446 are the ones whose full window fits inside 0..1349. For output 2 the window
    // would start at 3·2 + 1 − 9 = −2.
    for (int j = 3; j < 447; ++j)
    {
        SCOPED_TRACE ("output " + std::to_string (j));
        // With scale and support 3 the centre is 3j + 1, and the window runs 9 samples either side
        // of it.
        ASSERT_EQ (taps.first[at (j)], 3 * j + 1 - 9);
        ASSERT_EQ (taps.count[at (j)], 19);
        const auto* w = taps.weights.data() + taps.offset[at (j)];
        // The end taps lie exactly 9 samples, that is x = 3, from the centre, where the kernel
        // returns 0.
        EXPECT_EQ (w[0], 0.0f);
        EXPECT_EQ (w[18], 0.0f);
        EXPECT_EQ (*std::max_element (w, w + 19), w[9]); // the centre, source sample 3j + 1
    }

    // At the borders the kernel is cut: fewer taps, starting at sample 0 or ending at 1349.
    EXPECT_EQ (taps.first[0], 0);
    // Output 0 is centred on sample 1, so its window is cut to samples 0 through 10.
    EXPECT_EQ (taps.count[0], 11);
    EXPECT_EQ (taps.first[449] + taps.count[449], 1350);
    EXPECT_EQ (taps.count[449], 11);
}

TEST (Taps, EnlargingUsesAtMostEightTapsOfWhichSixCount)
{
    for (const auto& [src, dst] : std::array<std::pair<int, int>, 3> { { { 10, 30 }, { 47, 112 }, { 744, 1001 } } })
    {
        const auto taps = vorlan::pixels::planTaps (src, dst);
        for (int j = 0; j < dst; ++j)
        {
            const auto* w = taps.weights.data() + taps.offset[at (j)];
            const auto count = taps.count[at (j)];
            EXPECT_LE (count, 8) << src << " -> " << dst << " output " << j;
            // Only samples strictly inside the radius of 3 can get a nonzero weight, and there are
            // at most six of them.
            EXPECT_LE (std::count_if (w, w + count, [] (float x) { return x != 0.0f; }), 6) << src << " -> " << dst << " output " << j;
        }
    }

    // Threefold: output 1 lies exactly on source sample 0, which takes (nearly) all the weight.
    const auto taps = vorlan::pixels::planTaps (10, 30);
    // For 10 → 30, output 1 is centred at 1.5 / 3 − 0.5 = 0. Its other taps sit at integer
    // distances, where the kernel is zero.
    ASSERT_EQ (taps.first[1], 0);
    const auto* w = taps.weights.data() + taps.offset[1];
    EXPECT_NEAR (w[0], 1.0f, 1.0e-6f);
    for (int i = 1; i < taps.count[1]; ++i)
        EXPECT_NEAR (w[i], 0.0f, 1.0e-6f) << "tap " << i;
}

//==============================================================================
TEST (Resample, NullGivesNullAndTheRightSizeGivesTheSameImage)
{
    // A default-constructed image is null.
    EXPECT_TRUE (vorlan::pixels::resample ({}, 10, 10).isNull());

    for (const auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        const juce::Image src (format, 9, 4, true);
        const auto same = vorlan::pixels::resample (src, 9, 4);
        // At an unchanged size the same pixel data comes back, not a copy, for each of the three
        // formats.
        EXPECT_EQ (same.getPixelData(), src.getPixelData()) << "format " << static_cast<int> (format);
    }
}

TEST (Resample, MatchesAPlainReferenceOnSmallImages)
{
    const std::array<std::array<int, 4>, 8> cases { {
        { 7, 5, 3, 2 },
        { 7, 5, 11, 9 },
        { 7, 5, 21, 15 },
        { 7, 5, 7, 12 }, // one axis kept, one enlarged
        { 16, 3, 5, 3 },
        { 1, 1, 4, 3 },
        { 6, 6, 1, 1 },
        { 30, 20, 13, 29 },
    } };

    for (const auto& [sw, sh, dw, dh] : cases)
    {
        const auto name = "resample-" + std::to_string (sw) + "x" + std::to_string (sh) + "-to-" + std::to_string (dw) + "x" + std::to_string (dh);
        SCOPED_TRACE (name);
        // The seed comes from the source size, so each case is reproducible and the cases differ
        // from one another.
        const auto src = randomImage (sw, sh, sw * 1000 + sh);
        // Within one 8-bit step of the double-precision reference everywhere.
        EXPECT_LE (vorlan::measure::largestChannelDifference (vorlan::pixels::resample (src, dw, dh), vorlan::measure::referenceResample (src, dw, dh)), 1);
    }
}

TEST (Resample, AUniformOpaqueImageStaysUniformUpToItsBorders)
{
    const juce::Colour colour (200, 120, 40);
    const std::array<std::array<int, 4>, 6> cases { {
        { 9, 7, 3, 3 }, { 20, 20, 57, 33 }, { 5, 5, 1, 1 }, { 1, 1, 4, 4 }, { 1350, 18, 451, 5 }, { 3, 40, 8, 13 },
    } };

    for (const auto& [sw, sh, dw, dh] : cases)
    {
        SCOPED_TRACE (std::to_string (sw) + "x" + std::to_string (sh) + " -> " + std::to_string (dw) + "x" + std::to_string (dh));
        juce::Image src (juce::Image::RGB, sw, sh, false);
        src.clear (src.getBounds(), colour);
        const auto out = vorlan::pixels::resample (src, dw, dh);
        // Because the weights sum to 1, every output pixel must equal the input colour exactly,
        // including at cut borders and for non-integer ratios.
        ASSERT_EQ (out.getBounds(), juce::Rectangle<int> (dw, dh));
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                ASSERT_EQ (out.getPixelAt (x, y), colour) << "at " << x << ", " << y;
    }
}

TEST (Resample, OutputIsAnArgbSoftwareImageWhateverTheSource)
{
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        // Each image type is allocated here and handed at once to the unique_ptr below, which
        // deletes it at the end of the iteration.
        for (const auto* type : std::initializer_list<const juce::ImageType*> { new juce::SoftwareImageType(), new juce::NativeImageType() })
        {
            const std::unique_ptr<const juce::ImageType> owner (type);
            juce::Image src (format, 12, 8, false, *type);
            src.clear (src.getBounds(), juce::Colours::white);
            // Width is reduced and height enlarged in the same call.
            const auto out = vorlan::pixels::resample (src, 5, 17);
            EXPECT_TRUE (isSoftwareArgb (out)) << "format " << static_cast<int> (format);
            EXPECT_EQ (out.getBounds(), juce::Rectangle<int> (5, 17));
        }
    }
}

TEST (Resample, RingingAtATransparentEdgeIsClampedAndColourStaysPure)
{
    // One row: four transparent pixels, then four opaque red ones, enlarged threefold and reduced.
    //   . . . . R R R R
    juce::Image src (juce::Image::ARGB, 8, 1, true);
    for (int x = 4; x < 8; ++x)
        src.setPixelAt (x, 0, juce::Colours::red);

    for (const auto width : { 24, 3 })
    {
        const auto out = vorlan::pixels::resample (src, width, 1);
        // The raw bytes are read because they hold premultiplied values, which getPixelAt would
        // unpremultiply.
        const juce::Image::BitmapData data (out, juce::Image::BitmapData::readOnly);
        for (int x = 0; x < width; ++x)
        {
            SCOPED_TRACE ("width " + std::to_string (width) + " pixel " + std::to_string (x));
            juce::PixelARGB p;
            std::memcpy (&p, data.getPixelPointer (x, 0), sizeof (p));
            // Premultiplied full red (to 8-bit rounding), no green or blue, whatever the alpha.
            EXPECT_LE (p.getRed(), p.getAlpha());
            EXPECT_GE (p.getRed() + 1, p.getAlpha());
            EXPECT_EQ (p.getGreen(), 0);
            EXPECT_EQ (p.getBlue(), 0);
        }
        // Far from the edge the kernel does not reach across it.
        if (width == 24)
        {
            // For width 24, pixel 0 is centred at 0.5 / 3 − 0.5 ≈ −0.33, and its taps reach only
            // to about 2.67, all transparent. Pixel 23 is centred at about 7.33, and its taps
            // reach down only to about 4.33, all red.
            EXPECT_EQ (out.getPixelAt (0, 0).getARGB(), 0u);
            EXPECT_EQ (out.getPixelAt (23, 0), juce::Colours::red);
        }
    }
}
