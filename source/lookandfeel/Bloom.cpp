#include "lookandfeel/Bloom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorlan::pixels
{
namespace
{
constexpr float kByteToUnit = 0.003921569f; // the float nearest to 1 / 255

/** The sigma of the Gaussian that a blur radius stands for. */
float sigmaForRadius (int radius) noexcept
{
    return std::sqrt (static_cast<float> (radius) * 4.0f / 3.0f);
}

/** One box blur of odd width `width` (at least 3) over byte 0 of every pixel, horizontally from
    the image into `buffer`, then vertically from `buffer` back into the image. */
void boxBlur (const juce::Image::BitmapData& data, std::vector<std::uint8_t>& buffer, std::vector<std::uint32_t>& columnSums, int width)
{
    const auto w = data.width;
    const auto h = data.height;
    const auto r = (width - 1) / 2;
    const auto factor = 65536u / static_cast<std::uint32_t> (width);
    const auto scaled = [factor] (std::uint32_t sum)
    { return static_cast<std::uint8_t> ((sum * factor + 32768u) >> 16); };

    for (int y = 0; y < h; ++y)
    {
        const auto* line = data.getLinePointer (y);
        const auto stride = static_cast<std::size_t> (data.pixelStride);
        const auto pixel = [line, stride] (int x) -> std::uint32_t
        { return line[static_cast<std::size_t> (x) * stride]; };
        auto* out = buffer.data() + static_cast<std::size_t> (y) * static_cast<std::size_t> (w);

        std::uint32_t sum = 0;
        for (int x = 0; x <= std::min (r, w - 1); ++x)
            sum += pixel (x);

        for (int x = 0; x < w; ++x)
        {
            out[x] = scaled (sum);
            if (x + r + 1 < w)
                sum += pixel (x + r + 1);
            if (x - r >= 0)
                sum -= pixel (x - r);
        }
    }

    // The vertical pass keeps one running sum per column and walks the rows in order.
    const auto row = [&buffer, w] (int y)
    { return buffer.data() + static_cast<std::size_t> (y) * static_cast<std::size_t> (w); };

    std::fill (columnSums.begin(), columnSums.end(), 0u);
    for (int y = 0; y <= std::min (r, h - 1); ++y)
        for (int x = 0; x < w; ++x)
            columnSums[static_cast<std::size_t> (x)] += row (y)[x];

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
            *data.getPixelPointer (x, y) = scaled (columnSums[static_cast<std::size_t> (x)]);

        if (y + r + 1 < h)
        {
            const auto* in = row (y + r + 1);
            for (int x = 0; x < w; ++x)
                columnSums[static_cast<std::size_t> (x)] += in[x];
        }
        if (y - r >= 0)
        {
            const auto* in = row (y - r);
            for (int x = 0; x < w; ++x)
                columnSums[static_cast<std::size_t> (x)] -= in[x];
        }
    }
}
} // namespace

std::array<int, 3> boxWidths (float sigma)
{
    const auto ideal = std::sqrt (sigma * sigma * 12.0f / 3.0f + 1.0f);
    auto lower = static_cast<int> (std::floor (ideal));
    if (lower % 2 == 0)
        --lower;
    if (lower < 2)
        lower = 1;
    const auto upper = lower + 2;

    // How many of the three boxes take the lower width, so that the variances add up to sigma².
    const auto l = static_cast<float> (lower);
    const auto mIdeal = (12.0f * (sigma * sigma) - 3.0f * l * l - 12.0f * l - 9.0f) / (-4.0f * l - 4.0f);
    const auto m = juce::roundToInt (mIdeal);

    std::array<int, 3> widths {};
    for (int k = 0; k < 3; ++k)
        widths[static_cast<std::size_t> (k)] = k < m ? lower : upper;
    return widths;
}

void softenAlpha (juce::Image& image, float sigma)
{
    if (image.isNull() || sigma <= 0.3f)
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    if (data.width < 3 || data.height < 3)
        return;

    std::vector<std::uint8_t> buffer (static_cast<std::size_t> (data.width) * static_cast<std::size_t> (data.height));
    std::vector<std::uint32_t> columnSums (static_cast<std::size_t> (data.width));

    for (const auto width : boxWidths (sigma))
        if (width >= 3)
            boxBlur (data, buffer, columnSums, width);
}

juce::Image bloomMask (const juce::Image& mask, float strength, int wideRadius, int coreRadius, float wideGain, float coreGain)
{
    // A single-channel mask would come back from the conversion as the caller's own image, which
    // the blurs below would then overwrite: copy it instead.
    auto wide = mask.getFormat() == juce::Image::SingleChannel ? mask.createCopy()
                                                               : mask.convertedToFormat (juce::Image::SingleChannel);
    if (! wide.isValid())
        return wide;

    auto core = wide.createCopy();
    softenAlpha (wide, sigmaForRadius (wideRadius));
    softenAlpha (core, sigmaForRadius (coreRadius));

    // Screen blend in which the wide layer takes part twice and the core layer once.
    const auto wideScale = wideGain * strength;
    const auto coreScale = coreGain * strength;
    const juce::Image::BitmapData out (wide, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData in (core, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < out.height; ++y)
    {
        for (int x = 0; x < out.width; ++x)
        {
            auto* a = out.getPixelPointer (x, y);
            const auto b = *in.getPixelPointer (x, y);
            const auto wideLevel = static_cast<float> (*a) * wideScale * kByteToUnit;
            const auto coreLevel = static_cast<float> (b) * coreScale * kByteToUnit;
            const auto v = 1.0f - (1.0f - wideLevel) * (1.0f - wideLevel) * (1.0f - coreLevel);
            *a = static_cast<std::uint8_t> (juce::jlimit (0, 255, juce::roundToInt (v * 255.0f)));
        }
    }
    return wide;
}
} // namespace vorlan::pixels
