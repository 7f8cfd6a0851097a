#include "StateText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace vorlan
{
namespace
{
char lower (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;
}

int digitValue (char c, bool hex) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && lower (c) >= 'a' && lower (c) <= 'f')
        return lower (c) - 'a' + 10;
    return -1;
}

/** White space as the framework skips it. */
bool isSpace (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/** The first character at or after p that is not white space. */
const char* skipSpace (const char* p, const char* end) noexcept
{
    while (p < end && isSpace (*p))
        ++p;
    return p;
}

/** Length of the reference at text[0] == '&' (through its ';'), or 0 if it is not one we allow. */
std::size_t referenceLength (const char* text, std::size_t length) noexcept
{
    for (const auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
    {
        std::size_t i = 0;
        while (name[i] != 0 && 1 + i < length && lower (text[1 + i]) == name[i])
            ++i;
        if (name[i] == 0)
            return 1 + i;
    }

    if (length < 2 || text[1] != '#')
        return 0;

    const auto hex = length > 2 && lower (text[2]) == 'x';
    std::size_t i = hex ? 3 : 2;
    const std::size_t maxDigits = hex ? 6 : 7;
    std::uint32_t code = 0;
    std::size_t digits = 0;
    for (; i < length && digitValue (text[i], hex) >= 0; ++i)
    {
        if (++digits > maxDigits)
            return 0;
        code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t> (digitValue (text[i], hex));
    }

    const auto scalar = code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (digits == 0 || ! scalar || i >= length || text[i] != ';')
        return 0;
    return i + 1;
}

/** A character of an element or attribute name, as the framework's parser takes them (ASCII). */
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
}

/** Whether JUCE's XML parser, reading text[0, end), would ever be inside more than maxDepth
    elements at once (it recurses once per level). Its steps are followed one by one: a closing
    tag of any name ends the innermost open element; a `<` without a name ends it too; an element
    whose start tag is cut short (a missing `=`, an unquoted value, a stray character) has no
    children, and the text goes on where the parser stopped reading the tag; an unmatched quote
    ends everything. Comments, instructions past the declaration and references are refused
    before this is asked. */
bool nestingWithin (const char* text, std::size_t end, int maxDepth) noexcept
{
    std::size_t at = 0;
    const auto skipSpaces = [&] { while (at < end && isSpace (text[at])) ++at; };
    const auto skipName = [&]
    {
        const auto from = at;
        while (at < end && isNameChar (text[at]))
            ++at;
        return at > from;
    };

    // The declaration.
    skipSpaces();
    if (at + 1 < end && text[at] == '<' && text[at + 1] == '?')
    {
        for (at += 2; at + 1 < end && ! (text[at] == '?' && text[at + 1] == '>'); ++at) {}
        if (at + 1 >= end)
            return true;
        at += 2;
    }

    auto open = 0; // elements whose children are being read
    for (;;)
    {
        skipSpaces();
        if (at >= end)
            return true;

        if (text[at] != '<')
        {
            if (open == 0) // no root element: nothing is parsed
                return true;
            while (at < end && text[at] != '<')
                ++at;
            continue;
        }

        if (at + 1 < end && text[at + 1] == '/')
        {
            if (open == 0)
                return true;
            while (at < end && text[at] != '>')
                ++at;
            if (at == end || --open == 0)
                return true;
            ++at;
            continue;
        }

        // An element, one level inside the open ones.
        if (open + 1 > maxDepth)
            return false;
        ++at;
        skipSpaces();
        if (! skipName())
        {
            if (open == 0 || --open == 0)
                return true;
            continue;
        }

        for (;;)
        {
            skipSpaces();
            if (at + 1 < end && text[at] == '/' && text[at + 1] == '>')
            {
                at += 2;
                break;
            }
            if (at < end && text[at] == '>')
            {
                ++at;
                ++open;
                break;
            }
            if (at >= end || ! isNameChar (text[at]))
                break;

            skipName();
            skipSpaces();
            if (at >= end)
                return true;
            if (text[at++] != '=')
                break;
            skipSpaces();
            if (at >= end || (text[at] != '"' && text[at] != '\''))
                break;
            const auto quote = text[at++];
            while (at < end && text[at] != quote)
                ++at;
            if (at == end)
                return true;
            ++at;
        }

        if (open == 0) // the root had no children
            return true;
    }
}
} // namespace

bool stateTextIsSafe (const char* text, std::size_t length) noexcept
{
    if (text == nullptr)
        return false;

    for (std::size_t i = 0; i < length && text[i] != 0; ++i)
        if (static_cast<unsigned char> (text[i]) >= 0x80)
            return false;

    std::size_t end = 0;
    while (end < length && text[end] != 0)
        ++end;

    std::size_t start = 0;
    while (start < end && isSpace (text[start]))
        ++start;

    for (std::size_t i = 0; i < end; ++i)
    {
        if (text[i] == '<' && i + 1 < end && (text[i + 1] == '!' || (text[i + 1] == '?' && i != start)))
            return false;

        if (text[i] == '&')
        {
            const auto n = referenceLength (text + i, end - i);
            if (n == 0)
                return false;
            i += n - 1;
        }
    }
    return nestingWithin (text, end, maxStateDepth);
}

std::optional<double> stateNumber (const char* text, std::size_t length) noexcept
{
    if (text == nullptr)
        return 0.0;

    const auto* end = text + length;
    auto* p = skipSpace (text, end);
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-')
        ++p;

    auto value = 0.0;
    const auto error = std::from_chars (p, end, value, std::chars_format::general).ec;
    if (error == std::errc::invalid_argument)
        return 0.0;
    if (error != std::errc() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

double leadingNumber (const char* text, std::size_t length) noexcept
{
    if (text == nullptr)
        return 0.0;

    const auto* end = text + length;
    auto* p = skipSpace (text, end);

    auto negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';

    const auto isDigit = [end] (const char* c) { return c < end && *c >= '0' && *c <= '9'; };
    if (! (isDigit (p) || (p < end && *p == '.' && isDigit (p + 1))))
        return 0.0;

    auto value = 0.0;
    const auto result = std::from_chars (p, end, value, std::chars_format::general);
    if (result.ec == std::errc())
        return negative ? -value : value;

    // Out of double's range: the decimal exponent of the first significant digit tells whether
    // the number is too large or too small (value = 0.d... x 10^exponent).
    long long exponent = 0;
    auto significant = false;
    auto q = p;
    for (; isDigit (q); ++q)
        if (significant || *q != '0')
        {
            significant = true;
            ++exponent;
        }
    if (q < end && *q == '.')
        for (++q; isDigit (q); ++q)
            if (! significant)
            {
                if (*q != '0')
                    significant = true;
                else
                    --exponent;
            }
    if (q < end && (*q == 'e' || *q == 'E'))
    {
        ++q;
        const auto negativeExponent = q < end && *q == '-';
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        long long e = 0;
        for (; isDigit (q); ++q)
            e = std::min (e * 10 + (*q - '0'), 1000000000LL);
        exponent += negativeExponent ? -e : e;
    }

    const auto magnitude = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}
} // namespace vorlan
