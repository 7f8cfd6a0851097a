#include "art/Art.h"

#include "BinaryData.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vorlan::Art
{
namespace
{
std::uint32_t bigEndian32 (const unsigned char* p)
{
    return (static_cast<std::uint32_t> (p[0]) << 24) | (static_cast<std::uint32_t> (p[1]) << 16)
         | (static_cast<std::uint32_t> (p[2]) << 8) | static_cast<std::uint32_t> (p[3]);
}

std::uint32_t crc32 (const unsigned char* data, std::size_t size)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();

    auto crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xffu] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

/** True for a complete PNG: the signature, then chunks that fit the data and pass their CRCs,
    IHDR first and IEND last. */
bool isWholePng (const unsigned char* bytes, std::size_t size)
{
    static constexpr unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size < sizeof (signature) || std::memcmp (bytes, signature, sizeof (signature)) != 0)
        return false;

    for (std::size_t pos = sizeof (signature); size - pos >= 12;)
    {
        const auto length = static_cast<std::size_t> (bigEndian32 (bytes + pos));
        if (length > size - pos - 12)
            return false;

        const auto* type = bytes + pos + 4;
        if (pos == sizeof (signature) && std::memcmp (type, "IHDR", 4) != 0)
            return false;
        if (crc32 (type, length + 4) != bigEndian32 (type + 4 + length))
            return false;
        if (std::memcmp (type, "IEND", 4) == 0)
            return pos + 12 + length == size;

        pos += 12 + length;
    }
    return false;
}
} // namespace

juce::Image decode (const void* data, int size)
{
    // JUCE's PNG reader, built against the system libpng, crashes on the first libpng error
    // instead of failing, so damaged data never reaches it: only whole PNGs are decoded.
    if (data == nullptr || size <= 0 || ! isWholePng (static_cast<const unsigned char*> (data), static_cast<std::size_t> (size)))
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}

juce::Font brandFont (float height)
{
    // Made from the embedded font file on the first call and kept until the process ends.
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::BlackOpsOneRegular_ttf,
                                                                                          static_cast<std::size_t> (BinaryData::BlackOpsOneRegular_ttfSize));
    if (typeface == nullptr)
        return juce::Font (juce::FontOptions (height));

    return juce::Font (juce::FontOptions (typeface).withHeight (height));
}

// Function-local statics: decoded by the first caller (others wait), destroyed at process exit.
const juce::Image& background()
{
    static const juce::Image image = decode (BinaryData::background_png, BinaryData::background_pngSize);
    return image;
}

const juce::Image& ringBg()
{
    static const juce::Image image = decode (BinaryData::ring_bg_png, BinaryData::ring_bg_pngSize);
    return image;
}

const juce::Image& ringActive()
{
    static const juce::Image image = decode (BinaryData::ring_active_png, BinaryData::ring_active_pngSize);
    return image;
}

const juce::Image& ringPtr()
{
    static const juce::Image image = decode (BinaryData::ring_ptr_png, BinaryData::ring_ptr_pngSize);
    return image;
}

const juce::Image& lens()
{
    static const juce::Image image = decode (BinaryData::lens_png, BinaryData::lens_pngSize);
    return image;
}

const juce::Image& btnOn()
{
    static const juce::Image image = decode (BinaryData::btn_on_png, BinaryData::btn_on_pngSize);
    return image;
}

const juce::Image& btnOff()
{
    static const juce::Image image = decode (BinaryData::btn_off_png, BinaryData::btn_off_pngSize);
    return image;
}

const juce::Image& drop()
{
    static const juce::Image image = decode (BinaryData::drop_png, BinaryData::drop_pngSize);
    return image;
}
} // namespace vorlan::Art
