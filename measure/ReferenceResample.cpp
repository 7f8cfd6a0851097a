/*
 * Resamples an image in double precision, as a separable filter over the taps that
 * vorlan::pixels::planTaps plans. For each output position, the plan gives a first source index, a
 * tap count and an offset into its weights. The image is premultiplied and summed across into a
 * buffer of full source height, then down into the output, and only then unpremultiplied.
 * largestChannelDifference compares two images channel by channel.
 */
#include "measure/ReferenceResample.h"

#include "lookandfeel/Resampler.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace vorlan::measure
{
juce::Image referenceResample (const juce::Image& src, int width, int height)
{
    using Pixel = std::array<double, 4>;
    const auto at = [] (int i) { return static_cast<std::size_t> (i); };
    const auto sw = src.getWidth(), sh = src.getHeight();
    const auto across = vorlan::pixels::planTaps (sw, width);
    const auto down = vorlan::pixels::planTaps (sh, height);

    // Premultiplying stops the colour of transparent pixels from bleeding into visible ones
    // through the weights.
    const auto source = [&src] (int x, int y)
    {
        const auto c = src.getPixelAt (x, y);
        const auto a = c.getAlpha() / 255.0;
        return Pixel { c.getRed() / 255.0 * a, c.getGreen() / 255.0 * a, c.getBlue() / 255.0 * a, a };
    };

    // The horizontal pass keeps every source row, width × sh pixels, because the vertical taps of
    // any output row may reach any of them.
    std::vector<Pixel> middle (at (width * sh));
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < across.count[at (x)]; ++i)
            {
                const auto p = source (across.first[at (x)] + i, y);
                for (std::size_t c = 0; c < 4; ++c)
                    middle[at (y * width + x)][c] += static_cast<double> (across.weights[at (across.offset[at (x)] + i)]) * p[c];
            }

    juce::Image out (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            Pixel sum {};
            for (int i = 0; i < down.count[at (y)]; ++i)
                for (std::size_t c = 0; c < 4; ++c)
                    sum[c] += static_cast<double> (down.weights[at (down.offset[at (y)] + i)]) * middle[at ((down.first[at (y)] + i) * width + x)][c];

            const auto a = std::clamp (sum[3], 0.0, 1.0);
            // Alpha below 1e-5 leaves the colour black rather than divide by a near-zero sum;
            // otherwise a sum of (0.25, 0, 0, 0.5) unpremultiplies to a red of 0.5.
            const auto k = a > 1.0e-5 ? 1.0 / a : 0.0;
            out.setPixelAt (x, y, juce::Colour::fromFloatRGBA (static_cast<float> (std::clamp (sum[0] * k, 0.0, 1.0)),
                                                               static_cast<float> (std::clamp (sum[1] * k, 0.0, 1.0)),
                                                               static_cast<float> (std::clamp (sum[2] * k, 0.0, 1.0)),
                                                               static_cast<float> (a)));
        }
    }
    return out;
}

int largestChannelDifference (const juce::Image& a, const juce::Image& b)
{
    // 256 exceeds any 8-bit difference, so a size mismatch fails any tolerance a caller sets.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return 256;
    auto worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
        }
    return worst;
}
} // namespace vorlan::measure
