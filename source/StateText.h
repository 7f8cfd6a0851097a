#pragma once

#include <cstddef>
#include <optional>

namespace vorlan
{
/** The deepest nesting of elements a saved state may have (the root is level 1). Our own states
    are two levels deep: the root and one element per parameter. */
constexpr int maxStateDepth = 4;

/** Whether the text of a saved state may go to JUCE's XML parser.

    Our own states are a single line of plain ASCII: a declaration, the root and one element per
    parameter. The parser is given nothing beyond the ordinary XML such text can hold, because it
    mishandles some inputs: malformed UTF-8 and character references cut off at the end make it
    read past its buffer, a processing instruction followed by text inside an element makes it
    loop for ever, and it recurses once per level of nesting, so a few thousand levels overflow a
    small thread stack. So the text is refused when it has
    - an element more than maxStateDepth levels deep, as the parser would nest it (its steps are
      followed, including the ones it takes after an error, since it reads on after most);
    - a byte of 0x80 or above;
    - `<?` anywhere but at its start (after white space): the declaration is the only one;
    - `<!` anywhere: no document type (whose entities expand without limit), comment or CDATA;
    - an `&` that does not begin `&amp;`, `&lt;`, `&gt;`, `&quot;`, `&apos;` or a complete numeric
      character reference (`&#` 1-7 digits `;` or `&#x` 1-6 hex digits `;`) of a Unicode scalar
      value other than 0.
    `length` bytes are examined, up to the first zero byte. */
bool stateTextIsSafe (const char* text, std::size_t length) noexcept;

/** The number a saved parameter value holds, read as juce::String::getDoubleValue reads it
    (leading white space and one sign skipped, the longest decimal number that follows, 0 when
    there is none) but without its integer overflow on long exponents, and independent of the
    C locale. Nothing when the number is not finite or out of double's range. */
std::optional<double> stateNumber (const char* text, std::size_t length) noexcept;

/** The leading number of a typed text, read as juce::String::getDoubleValue reads it: leading
    white space and one sign skipped, then digits with an optional decimal point and exponent;
    0 when no digit follows (words such as "inf" or "nan" included). Unlike the framework's reading
    it is independent of the C locale and has no integer overflow on long exponents: a number
    beyond double's range reads as infinity with its sign, one below its smallest as zero. */
double leadingNumber (const char* text, std::size_t length) noexcept;
} // namespace vorlan
