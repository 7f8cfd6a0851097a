#include "lookandfeel/Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace vorlan::pixels
{
namespace
{
constexpr float kLobes = 3.0f;
constexpr float kPi = juce::MathConstants<float>::pi;

/** Lanczos window with three lobes, at x source samples (already divided by the support) from the
    output centre. */
float lanczos3 (float x) noexcept
{
    if (x < 1.0e-5f)
        return 1.0f;
    if (x >= kLobes)
        return 0.0f;

    const auto p = x * kPi;
    return 3.0f * std::sin (p) * std::sin (p / 3.0f) / (p * p);
}

std::size_t toSize (int n) noexcept
{
    return static_cast<std::size_t> (std::max (0, n));
}
} // namespace

Taps planTaps (int srcSize, int dstSize)
{
    jassert (srcSize >= 1 && dstSize >= 1);
    srcSize = std::max (1, srcSize);
    dstSize = std::max (1, dstSize);

    const auto scale = static_cast<float> (srcSize) / static_cast<float> (dstSize);
    const auto support = std::max (scale, 1.0f);
    const auto radius = kLobes * support;

    Taps taps;
    const auto outputs = toSize (dstSize);
    taps.first.resize (outputs);
    taps.count.resize (outputs);
    taps.offset.resize (outputs);
    taps.weights.reserve (outputs * (toSize (static_cast<int> (std::ceil (2.0f * radius))) + 2));

    for (std::size_t j = 0; j < outputs; ++j)
    {
        // The output sample's centre in source coordinates.
        const auto centre = (static_cast<float> (j) + 0.5f) * scale - 0.5f;
        const auto lo = std::max (0, static_cast<int> (std::floor (centre - radius)));
        const auto hi = std::min (srcSize - 1, static_cast<int> (std::ceil (centre + radius)));

        const auto start = taps.weights.size();
        taps.first[j] = lo;
        taps.count[j] = hi - lo + 1;
        taps.offset[j] = static_cast<int> (start);

        if (hi < lo)
            continue;

        auto sum = 0.0f;
        for (auto i = lo; i <= hi; ++i)
        {
            const auto weight = lanczos3 (std::abs ((static_cast<float> (i) - centre) / support));
            taps.weights.push_back (weight);
            sum += weight;
        }

        // The kernel was cut at the image's edges: what is left still adds up to one.
        if (sum > 1.0e-6f && taps.count[j] >= 1)
            for (auto k = start; k < taps.weights.size(); ++k)
                taps.weights[k] /= sum;
    }

    return taps;
}

juce::Image resample (const juce::Image& src, int width, int height)
{
    if (src.isNull())
        return {};

    if (src.getWidth() == width && src.getHeight() == height)
        return src;

    jassert (width >= 1 && height >= 1);
    width = std::max (1, width);
    height = std::max (1, height);

    const auto srcW = toSize (src.getWidth());
    const auto srcH = toSize (src.getHeight());
    const auto dstW = toSize (width);
    const auto dstH = toSize (height);

    // Four floats per pixel: red, green and blue premultiplied by alpha, then alpha. Each source
    // row is converted into `row` and filtered straight away, so the source is never held as
    // floats all at once.
    std::vector<float> row (srcW * 4);
    std::vector<float> intermediate (dstW * srcH * 4);
    std::vector<float> result (dstW * dstH * 4);

    // Every 8-bit level divided by 255 once, rather than four divisions per pixel.
    std::array<float, 256> unit {};
    for (std::size_t level = 0; level < unit.size(); ++level)
        unit[level] = static_cast<float> (level) / 255.0f;

    const auto horizontal = planTaps (src.getWidth(), width);
    const auto vertical = planTaps (src.getHeight(), height);

    const juce::Image::BitmapData data (src, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
    {
        auto* out = row.data();
        const auto* line = data.getLinePointer (y);
        if (data.pixelFormat == juce::Image::RGB)
        {
            // Opaque: straight from the bytes.
            for (int x = 0; x < data.width; ++x)
            {
                const auto* p = reinterpret_cast<const juce::PixelRGB*> (line + x * data.pixelStride);
                *out++ = unit[p->getRed()];
                *out++ = unit[p->getGreen()];
                *out++ = unit[p->getBlue()];
                *out++ = 1.0f;
            }
        }
        else if (data.pixelFormat == juce::Image::ARGB)
        {
            // Stored premultiplied: unpremultiplied exactly as the image's own colour reading
            // does, so the result is the same as reading colour objects.
            for (int x = 0; x < data.width; ++x)
            {
                auto pixel = *reinterpret_cast<const juce::PixelARGB*> (line + x * data.pixelStride);
                pixel.unpremultiply();
                const auto a = unit[pixel.getAlpha()];
                *out++ = unit[pixel.getRed()] * a;
                *out++ = unit[pixel.getGreen()] * a;
                *out++ = unit[pixel.getBlue()] * a;
                *out++ = a;
            }
        }
        else
        {
            for (int x = 0; x < data.width; ++x)
            {
                const auto colour = data.getPixelColour (x, y);
                const auto a = unit[colour.getAlpha()];
                *out++ = unit[colour.getRed()] * a;
                *out++ = unit[colour.getGreen()] * a;
                *out++ = unit[colour.getBlue()] * a;
                *out++ = a;
            }
        }

        // Horizontal pass: this row into its row of the intermediate buffer.
        auto* filtered = intermediate.data() + toSize (y) * dstW * 4;
        for (std::size_t x = 0; x < dstW; ++x, filtered += 4)
        {
            const auto taps = horizontal.count[x];
            if (taps < 1)
                continue;

            const auto* __restrict weights = horizontal.weights.data() + horizontal.offset[x];
            const auto* __restrict in = row.data() + toSize (horizontal.first[x]) * 4;
            // The four channels of a pixel together (one SIMD register), taps in order.
            auto s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
            for (int i = 0; i < taps; ++i, in += 4)
            {
                const auto w = weights[i];
                s0 += w * in[0];
                s1 += w * in[1];
                s2 += w * in[2];
                s3 += w * in[3];
            }
            filtered[0] = s0;
            filtered[1] = s1;
            filtered[2] = s2;
            filtered[3] = s3;
        }
    }

    // Vertical pass, a whole output row at a time; each pixel still sums its taps in order of
    // increasing source row.
    const auto rowFloats = dstW * 4;
    for (std::size_t y = 0; y < dstH; ++y)
    {
        const auto taps = vertical.count[y];
        if (taps < 1)
            continue;

        auto* out = result.data() + y * rowFloats;
        const auto* weights = vertical.weights.data() + vertical.offset[y];
        for (int i = 0; i < taps; ++i)
        {
            const auto w = weights[i];
            const auto* in = intermediate.data() + toSize (vertical.first[y] + i) * rowFloats;
            for (std::size_t k = 0; k < rowFloats; ++k)
                out[k] += w * in[k];
        }
    }

    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const auto* in = result.data();
        for (int y = 0; y < height; ++y)
        {
            auto* line = pixels.getLinePointer (y);
            for (int x = 0; x < width; ++x, in += 4)
            {
                // Ringing can push a premultiplied channel below zero or above alpha: clamp after
                // unpremultiplying. Where hardly anything is left the pixel is transparent black.
                const auto a = std::clamp (in[3], 0.0f, 1.0f);
                const auto k = a > 1.0e-5f ? 1.0f / a : 0.0f;
                const auto r = std::clamp (in[0] * k, 0.0f, 1.0f);
                const auto g = std::clamp (in[1] * k, 0.0f, 1.0f);
                const auto b = std::clamp (in[2] * k, 0.0f, 1.0f);
                // The bytes a colour object would store, written directly.
                *reinterpret_cast<juce::PixelARGB*> (line + x * pixels.pixelStride) = juce::Colour::fromFloatRGBA (r, g, b, a).getPixelARGB();
            }
        }
    }
    return image;
}
} // namespace vorlan::pixels
