/*
 * Paints a contact sheet of the generated art: a composite of the knob at one fixed frame over the
 * background, then each art image on a checkerboard with its name and size, the pointer filmstrip
 * in enlarged columns and a quarter-size background. knobComposite draws in a fixed back-to-front
 * order (lens, trail glows, readout, rings, pointer, dot scale, toggles), so each later layer
 * covers the earlier ones. Positions come from geometry values in design units, multiplied by
 * unitPx into pixels; angles go through degrees into radians.
 */
#include "Geometry.h"
#include "Painters.h"
#include "Shading.h"

#include "Parameters.h"
#include "art/Art.h"
#include "lookandfeel/PlateLabel.h"

#include <cmath>

namespace vorlan::artgen
{
namespace
{
// Multiplying by this turns degrees into radians.
constexpr float degrees = juce::MathConstants<float>::pi / 180.0f;
// Design units times this give pixels of the background image.
constexpr float unitPx = geometry::pixelsPerUnit;

using Point = juce::Point<float>;
using Rect = juce::Rectangle<float>;

const auto& amber = colours::glow;
const auto& nearWhite = colours::litText;

juce::Font brand (const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
}

// Scales the image to width x height, moves it so its middle lands on centre, and only then
// rotates about centre, so rotation pivots on the target point; missing art is skipped and leaves
// a gap.
void drawCentred (juce::Graphics& g, const juce::Image& image, Point centre, float width, float height, float rotation = 0.0f)
{
    if (! image.isValid())
        return;

    g.drawImageTransformed (image,
                            juce::AffineTransform::scale (width / static_cast<float> (image.getWidth()), height / static_cast<float> (image.getHeight()))
                                .translated (centre.x - width * 0.5f, centre.y - height * 0.5f)
                                .rotated (rotation, centre.x, centre.y));
}

/** Text with a soft amber glow behind it, roughly as the editor lights its labels. */
void drawLitText (juce::Graphics& g, const juce::String& text, const juce::Font& font, Rect box, int w, int h)
{
    // The text is fitted centred on one line, and its outline serves twice: blurred into the amber
    // halo, then filled in near-white over it.
    juce::Path path;
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::Justification::centred, 1);
    glyphs.createPath (path);

    // The field spans the whole sheet, which is why the halo is drawn at the origin.
    auto glow = Field::fromPath (path, w, h);
    glow.blur (font.getHeight() * 0.12f);
    juce::Image halo (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Image::BitmapData data (halo, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                data.setPixelColour (x, y, amber.withAlpha (std::min (1.0f, glow.at (x, y) * 1.6f)));
    }
    g.drawImageAt (halo, 0, 0);
    g.setColour (nearWhite);
    g.fillPath (path);
}

juce::Image knobComposite (const ArtSet& art, const juce::Typeface::Ptr& typeface)
{
    using namespace geometry;
    const auto w = backgroundWidth;
    const auto h = backgroundHeight;
    // Same size as the background, which is drawn first at the origin.
    juce::Image sheet (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageAt (art.background, 0, 0);

    // The knob at the position of pointer frame 18 (clock angle 230, a shift of +4.6).
    constexpr int frame = 18;
    // The frame index over the last index, so frame 0 maps to 0 and the last frame to 1.
    const auto position = static_cast<float> (frame) / static_cast<float> (knob::kFrameCount - 1);
    const auto steps = knob::stepsFor (position);
    const auto centre = knobCentre * unitPx;
    const auto travel = static_cast<float> (knob::kTravelDegrees);
    const auto arcStart = static_cast<float> (knob::kArcStartDegrees);

    drawCentred (g, art.lens, centre, knob::kLensDiameter * unitPx, knob::kLensDiameter * unitPx);

    const auto glows = knob::glowCountFor (steps);
    for (int i = 0; i < glows; ++i)
    {
        // Glow i sits at arcStart minus travel times (i / kTrailSpacing + 0.5) degrees; i = 0
        // lands half the travel round, and y is negated because screen y grows downward.
        const auto theta = (arcStart - travel * (static_cast<float> (i) / static_cast<float> (knob::kTrailSpacing) + 0.5f)) * degrees;
        const auto q = centre + Point (std::cos (theta), -std::sin (theta)) * (knob::kTrailRadius * unitPx);
        // Runs from 0 for the first glow to 1 for the last; the max keeps a single glow from
        // dividing by zero.
        const auto t = static_cast<float> (i) / static_cast<float> (std::max (glows - 1, 1));
        const auto r = knob::kTrailGlowSize * unitPx;
        // Alpha grows with t squared, from 0.045 on the first glow to 0.12 on the last, fading to
        // clear at radius r.
        g.setGradientFill (juce::ColourGradient (amber.withAlpha (0.045f + 0.075f * t * t), q, amber.withAlpha (0.0f), q + Point (r, 0.0f), true));
        g.fillEllipse (Rect (q, q).expanded (r));
    }

    // The readout box in design units, shifted by the text offset, then scaled to pixels at the
    // call.
    const Rect readout { layout::kReadoutX, layout::kReadoutY + layout::kReadoutTextOffsetY, layout::kReadoutWidth, layout::kReadoutHeight };
    drawLitText (g, "+4.6", brand (typeface, layout::kReadoutFontHeight * unitPx), readout * unitPx, w, h);

    const auto ring = knob::kRingDiameter * unitPx;
    drawCentred (g, art.ringBg, centre, ring, ring);
    // Rotated by (position - 0.5) times travel, so the middle position leaves it unrotated and
    // position 0 turns it back by half the travel.
    drawCentred (g, art.ringActive, centre, ring, ring, (position - 0.5f) * travel * degrees);

    if (art.ringPtr.isValid())
    {
        // The frame's offset is normalised to a unit direction, and the cell cut from the
        // filmstrip at row frame times frameSize is placed kPointerRadius along it.
        const auto& d = knob::kPointerOffsets[frame];
        const auto direction = Point (d.x, d.y) / std::hypot (d.x, d.y);
        const auto size = static_cast<float> (frameSize);
        const auto cell = art.ringPtr.getClippedImage ({ 0, frame * frameSize, frameSize, frameSize });
        drawCentred (g, cell, centre + direction * (knob::kPointerRadius * unitPx), size, size);
    }

    // The dot scale, lit from the middle to the value.
    const auto lit = dots::litIndexForSteps (steps);
    const auto scale = dots::kArcRadius * unitPx;
    for (int j = 0; j < dots::kCount; ++j)
    {
        // Dot j runs from arcStart for the first dot to arcStart minus the full travel for the
        // last.
        const auto theta = (static_cast<float> (j) / static_cast<float> (dots::kCount - 1) * -travel + arcStart) * degrees;
        const auto p = dotCentre * unitPx + Point (std::cos (theta), -std::sin (theta)) * scale;
        const auto dr = dots::kDotRadius * unitPx;
        // Lit dots run from the middle dot up to lit; when lit is below the middle, none are lit.
        const auto isLit = j >= dots::kMiddle && j <= lit;
        if (isLit)
        {
            const auto hr = dots::kHaloRadius * unitPx;
            // A radial halo with a strong alpha at the dot's centre, a weaker stop at 38% of its
            // radius and none at its edge.
            juce::ColourGradient halo (amber.withAlpha (static_cast<juce::uint8> (0x73)), p, amber.withAlpha (static_cast<juce::uint8> (0)), p + Point (hr, 0.0f), true);
            halo.addColour (0.38, amber.withAlpha (static_cast<juce::uint8> (0x33)));
            g.setGradientFill (halo);
            g.fillEllipse (Rect (p, p).expanded (hr));
        }
        // The drop goes between halo and core, so the halo shows around it and the core sits on
        // top.
        drawCentred (g, art.drop, p, 2.0f * dr, 2.0f * dr);
        if (isLit)
        {
            // The core shades from near-white at the centre through bright amber at 55% to a
            // fainter amber at its edge.
            const auto cr = dots::kCoreToDot * dr;
            juce::ColourGradient core (nearWhite, p, amber.withAlpha (static_cast<juce::uint8> (0x59)), p + Point (cr, 0.0f), true);
            core.addColour (0.55, amber.withAlpha (static_cast<juce::uint8> (0xf2)));
            g.setGradientFill (core);
            g.fillEllipse (Rect (p, p).expanded (cr));
        }
    }

    // The toggles: DRIFT and FORMANT off (engraved), GLIDE on (lit).
    const char* names[] = { parameters::kDrift.id, parameters::kGlide.id, parameters::kFormant.id };
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        const auto b = buttons[i] * unitPx;
        // Only the second button, GLIDE, is drawn on.
        const auto on = i == 1;
        const auto& plate = on ? art.btnOn : art.btnOff;
        drawCentred (g, plate, b.getCentre(), b.getWidth(), b.getHeight());
        const auto font = brand (typeface, layout::plateFontHeight (b.getHeight()));
        if (on)
        {
            drawLitText (g, names[i], font, b, w, h);
            continue;
        }
        // The lip one design unit under the letters, as on a plate at the design size.
        drawEngravedLabel (g, names[i], font, b.toNearestInt(), static_cast<int> (unitPx), 1.0f);
    }

    return sheet;
}

// Clipped to the area so cells crossing its right or bottom edge are cut; cells are counted from
// the area's corner, so every board starts on the same shade; the saved state restores the clip.
void checkerboard (juce::Graphics& g, Rect area)
{
    g.saveState();
    g.reduceClipRegion (area.toNearestInt());
    constexpr int cell = 12;
    for (auto y = static_cast<int> (area.getY()); y < static_cast<int> (area.getBottom()); y += cell)
        for (auto x = static_cast<int> (area.getX()); x < static_cast<int> (area.getRight()); x += cell)
        {
            const auto odd = ((x - static_cast<int> (area.getX())) / cell + (y - static_cast<int> (area.getY())) / cell) % 2 != 0;
            g.setColour (juce::Colour (odd ? 0xff5a5e64 : 0xff73777d));
            g.fillRect (x, y, cell, cell);
        }
    g.restoreState();
}

/** One image on a checkerboard with its name and size above it, optionally enlarged. */
void showImage (juce::Graphics& g, const juce::Typeface::Ptr& typeface, const juce::String& name, const juce::Image& image, Point at, float zoom)
{
    g.setFont (brand (typeface, 24.0f));
    g.setColour (juce::Colour (0xffe8e2d6));
    // The zoom appears only when it is not 1, with no decimals, so 4 reads "(x4)".
    const auto caption = name + "  " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight()) + (zoom != 1.0f ? "  (x" + juce::String (zoom, 0) + ")" : juce::String());
    g.drawSingleLineText (caption, static_cast<int> (at.x), static_cast<int> (at.y) + 22);

    const Rect area { at.x, at.y + 32.0f, static_cast<float> (image.getWidth()) * zoom, static_cast<float> (image.getHeight()) * zoom };
    checkerboard (g, area);
    // Low-quality resampling keeps enlarged pixels as sharp blocks.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (zoom).translated (area.getX(), area.getY()));
}
} // namespace

juce::Image paintContactSheet (const ArtSet& art, const juce::Typeface::Ptr& typeface)
{
    using namespace geometry;
    constexpr int margin = 40;
    constexpr int columnX = backgroundWidth + 2 * margin;
    // Room right of the composite for two ring images side by side, with margins between and
    // around them.
    const auto width = columnX + 2 * ringSize + 3 * margin;
    constexpr int row2 = margin + ringSize + 60;
    constexpr int row3 = row2 + lensSize + 60;
    // Tall enough for the composite with its margins, or for the third row's caption and
    // quarter-size background, whichever is taller.
    const auto height = std::max (backgroundHeight + 2 * margin, row3 + 32 + backgroundHeight / 4 + margin);

    // An opaque RGB sheet, so the dark fill stands behind all transparent art.
    juce::Image sheet (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff26282b));
    g.drawImageAt (knobComposite (art, typeface), margin, margin);

    const auto x0 = static_cast<float> (columnX);
    const auto x1 = x0 + static_cast<float> (ringSize + margin);
    showImage (g, typeface, "ringBg", art.ringBg, { x0, static_cast<float> (margin) }, 1.0f);
    showImage (g, typeface, "ringActive", art.ringActive, { x1, static_cast<float> (margin) }, 1.0f);

    showImage (g, typeface, "lens", art.lens, { x0, static_cast<float> (row2) }, 1.0f);

    // The filmstrip, cut into three columns of nine frames and enlarged.
    {
        const auto zoom = 2.0f;
        const Point at { x0 + static_cast<float> (lensSize + margin), static_cast<float> (row2) };
        g.setFont (brand (typeface, 24.0f));
        g.setColour (juce::Colour (0xffe8e2d6));
        g.drawSingleLineText ("ringPtr  47 x 1269  (x2)", static_cast<int> (at.x), static_cast<int> (at.y) + 22);
        for (int column = 0; column < 3; ++column)
        {
            // Each column is a clip of nine consecutive frames, drawn at twice size and spaced the
            // enlarged frame width plus 20 pixels apart.
            const auto part = art.ringPtr.getClippedImage ({ 0, column * 9 * frameSize, frameSize, 9 * frameSize });
            const Rect area { at.x + static_cast<float> (column) * (zoom * frameSize + 20.0f), at.y + 32.0f, zoom * frameSize, zoom * 9 * frameSize };
            checkerboard (g, area);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImageTransformed (part, juce::AffineTransform::scale (zoom).translated (area.getX(), area.getY()));
        }
    }

    // Past the lens and the three enlarged filmstrip columns, plus a margin.
    const auto x2 = x0 + static_cast<float> (lensSize + margin) + 3.0f * (2.0f * frameSize + 20.0f) + static_cast<float> (margin);
    const auto y2 = static_cast<float> (row2);
    // The drop is small, so it is shown four times enlarged; the buttons stack beneath it at fixed
    // offsets.
    showImage (g, typeface, "drop", art.drop, { x2, y2 }, 4.0f);
    showImage (g, typeface, "btnOff", art.btnOff, { x2, y2 + 200.0f }, 1.0f);
    showImage (g, typeface, "btnOn", art.btnOn, { x2, y2 + 380.0f }, 1.0f);

    // Into a cleared image: Image::rescaled leaves an RGB image uncleared, and the last column of
    // a picture scaled down by a fraction is only partly covered, so the sheet differed run to run.
    juce::Image quarter (juce::Image::RGB, backgroundWidth / 4, backgroundHeight / 4, true, juce::SoftwareImageType());
    // Without a background the cleared quarter stays black.
    if (art.background.isValid())
    {
        juce::Graphics q (quarter);
        q.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Scales the background to exactly the quarter's width and height.
        q.drawImageTransformed (art.background, juce::AffineTransform::scale (static_cast<float> (quarter.getWidth()) / static_cast<float> (art.background.getWidth()),
                                                                              static_cast<float> (quarter.getHeight()) / static_cast<float> (art.background.getHeight())));
    }
    g.setFont (brand (typeface, 24.0f));
    g.setColour (juce::Colour (0xffe8e2d6));
    g.drawSingleLineText ("background  1350 x 1800  (x1/4)", static_cast<int> (x0), row3 + 22);
    g.drawImageAt (quarter, static_cast<int> (x0), row3 + 32);

    return sheet;
}
} // namespace vorlan::artgen
