#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlan
{
/** The editor's embedded images. Each accessor decodes its image from the resource table on
    first use and returns the same process-wide image from then on; the first call is
    thread-safe. An image that fails to decode stays null (invalid) for the life of the process,
    so every caller checks `isValid()` before drawing it. */
namespace Art
{
const juce::Image& background();  // 1350 x 1800 RGB: the panel at three times the design grid
const juce::Image& ringBg();      // 744 x 744: the opaque brass ring
const juce::Image& ringActive();  // 744 x 744: the translucent finish turned over the ring
const juce::Image& ringPtr();     // 47 x 1269: 27 pointer frames of 47 x 47, top to bottom
const juce::Image& lens();        // 594 x 594: the glass lens in its bezel
const juce::Image& btnOn();       // 254 x 128: toggle plate pressed in
const juce::Image& btnOff();      // 254 x 128: toggle plate raised
const juce::Image& drop();        // 34 x 33: one drilled dot of the scale

/** The embedded brand typeface (Black Ops One) at the given height. The typeface is made from
    the embedded font file on the first call and shared by every font made from it until the
    process ends; should it fail to load, the default typeface stands in. */
juce::Font brandFont (float height);

/** Decodes PNG bytes through the image cache; a null image when the bytes are missing, not a PNG,
    cut short or damaged. The accessors use this for their one-time decode. */
juce::Image decode (const void* data, int size);
} // namespace Art

/** The named colours of the editor (ARGB). */
namespace colours
{
inline const juce::Colour glow { 0xffffc460 };    // warm amber light: glows, sparks, blooms, lit dots
inline const juce::Colour litText { 0xfffff6e0 }; // near-white core of sparks, lit text and lit dots
inline const juce::Colour cut { 0xff180f03 };     // dark engraving of the toggle labels
inline const juce::Colour lip { 0xfffdf0d4 };     // light edge under the engraved toggle labels
inline const juce::Colour typedText { 0xffffd199 };      // the shift as it is typed
inline const juce::Colour typingField { 0xff1c1c1c };    // the field it is typed in
inline const juce::Colour typedSelection { 0x4cffd199 }; // selected typed text
} // namespace colours
} // namespace vorlan
