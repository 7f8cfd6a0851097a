#pragma once

#include "Parameters.h"

#include <array>

/** The editor's layout: where its parts sit, their sizes and type sizes, and how a knob position
    reads, shared by the editor, its look-and-feel, the art generator and the benchmarks. Plain
    C++ with no JUCE, so that every one of them can include it.

    Editor geometry is in design units on a 450 x 600 grid, scaled to the window's width. The
    knob's art is laid out in a square box of knob::kBoxWidth units, the dot scale's in a square
    of dots::kDesignWidth units. Angles are in degrees on the screen: clock angles from 12
    o'clock clockwise for the pointer, counter-clockwise from 3 o'clock for the arc of dots and
    glows.
*/
namespace vorlan
{
namespace layout
{
/** The window's fixed size in pixels (the grid at 0.9). */
inline constexpr int kWindowWidth = 405;
inline constexpr int kWindowHeight = 540;

/** The width of the design grid. */
inline constexpr float kGridWidth = 450.0f;

/** The knob's centre on the grid. */
inline constexpr float kKnobCentreX = 224.21f;
inline constexpr float kKnobCentreY = 305.546f;

/** The dot scale's centre on the grid. */
inline constexpr float kDotsCentreX = 224.47f;
inline constexpr float kDotsCentreY = 305.62f;

/** The lit readout's box on the grid, and its number's height and upward shift. */
inline constexpr float kReadoutX = 136.71f;
inline constexpr float kReadoutY = 235.546f;
inline constexpr float kReadoutWidth = 175.0f;
inline constexpr float kReadoutHeight = 140.0f;
inline constexpr float kReadoutFontHeight = 58.0f;
inline constexpr float kReadoutTextOffsetY = -10.0f;

/** The caption of active toggles under the number: its type height, its lines' centre below
    the readout's middle, and its line height. */
inline constexpr float kCaptionFontHeight = 15.0f;
inline constexpr float kCaptionCentreY = 40.0f;
inline constexpr float kCaptionLineHeight = 13.7f;
inline constexpr float kCaptionFontHeightBeforeLayout = 17.0f; // until the first layout scales it

/** The invisible value label over the number, where a double-click opens typed entry, and the
    type height of the field it opens. */
inline constexpr float kValueLabelX = 159.61f;
inline constexpr float kValueLabelY = 267.046f;
inline constexpr float kValueLabelWidth = 129.2f;
inline constexpr float kValueLabelHeight = 57.0f;
inline constexpr float kValueLabelFontHeight = 53.2f;

/** The three toggles (DRIFT, GLIDE, FORMANT): their left edges, top and size on the grid. */
inline constexpr std::array<float, 3> kButtonX { 97.04f, 185.37f, 274.08f };
inline constexpr float kButtonY = 480.21f;
inline constexpr float kButtonWidth = 77.5f;
inline constexpr float kButtonHeight = 41.0f;

/** A toggle's label height for a button of the given height: 12.5 units on a 41-unit plate. */
constexpr float plateFontHeight (float buttonHeight) noexcept
{
    return buttonHeight / kButtonHeight * 12.5f;
}

/** The rim kept around the lens when the editor repaints it for the sparks. */
inline constexpr float kLensRepaintRim = 6.0f;
} // namespace layout

//==============================================================================
namespace knob
{
/** The knob's art is laid out in a square box of this many design units. */
inline constexpr float kBoxWidth = 258.3779f;

inline constexpr float kRingDiameter = 248.1056f;
inline constexpr float kRingRadius = kRingDiameter / 2.0f;
inline constexpr float kLensDiameter = 203.3908f;
inline constexpr float kLensRadius = kLensDiameter / 2.0f;
inline constexpr float kLensToRing = kLensDiameter / kRingDiameter;

/** The glow trail: one glow per half semitone on this circle, each a disc of kTrailGlowSize. */
inline constexpr float kTrailRadius = 80.1237f;
inline constexpr float kTrailGlowSize = 15.4084f;

/** The knob's travel, and the arc angle at which the glows and dots start (upper right). */
inline constexpr double kTravelDegrees = 260.0;
inline constexpr double kArcStartDegrees = 40.15;

/** The trail's glows stand this many travels / 47 apart: the 48 glows of a full turn span it. */
inline constexpr double kTrailSpacing = 47.0;

/** The pointer: 27 filmstrip frames, frame f for the clock angle 50 + 10 f degrees, each centred
    kPointerRadius units from the knob's centre. The filmstrip is drawn at three times the ring's
    design size. */
inline constexpr int kFrameCount = 27;
inline constexpr double kFirstFrameDegrees = 50.0;
inline constexpr double kFrameStepDegrees = 10.0;
inline constexpr float kPointerRadius = 109.631256f;
inline constexpr float kStripScale = 3.0f * kRingDiameter;

/** The direction, in design units from the knob centre (x right, y down), of the centre of each
    pointer frame. Only the direction counts: each is scaled to kPointerRadius before use. */
struct Offset
{
    float x, y;
};

inline constexpr std::array<Offset, kFrameCount> kPointerOffsets { {
    { 84.5335f, -71.0324f },
    { 95.6095f, -54.9719f },
    { 103.6763f, -37.5706f },
    { 108.854f, -19.1097f },
    { 110.4028f, 0.2585f },
    { 108.8836f, 19.3534f },
    { 103.6144f, 38.0293f },
    { 95.65f, 55.5122f },
    { 84.4131f, 71.0701f },
    { 70.8506f, 84.8764f },
    { 55.2129f, 95.8258f },
    { 37.6443f, 104.0346f },
    { 19.1266f, 109.0139f },
    { 0.0211f, 110.6029f },
    { -19.3265f, 108.7448f },
    { -37.6515f, 103.7919f },
    { -55.1184f, 95.4561f },
    { -70.8305f, 84.864f },
    { -83.9775f, 71.4861f },
    { -95.3275f, 55.902f },
    { -103.3664f, 38.3995f },
    { -108.4494f, 19.7329f },
    { -110.3434f, 0.3485f },
    { -108.4889f, -18.7206f },
    { -103.8968f, -37.076f },
    { -95.4855f, -54.5049f },
    { -84.5592f, -70.4326f },
} };

//==============================================================================
/** Steps are SHIFT's steps, twentieths of a semitone: the knob's travel holds 480 of them,
    -240 to 240. */
inline constexpr int kStepsPerSemitone = parameters::kShiftStepsPerSemitone;
inline constexpr int kMaxSteps = parameters::kShiftMaxSteps;
static_assert (kStepsPerSemitone == 20 && kMaxSteps == 240, "the dot scale and the trail glows are laid out for 480 steps");

/** True unless x is a NaN or an infinity. */
constexpr bool isFiniteNumber (float x) noexcept
{
    return x - x == 0.0f;
}

/** A knob position as drawing uses it: within 0..1, and the middle (0.5) when it is not a finite
    number (a host can write a NaN shift). */
constexpr float positionOrCentre (float position) noexcept
{
    if (! isFiniteNumber (position))
        return 0.5f;
    return position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
}

/** |x| rounded half up, for 0 <= |x| < 2^31: halves away from zero with the sign put back. */
constexpr int roundedMagnitude (float x) noexcept
{
    return static_cast<int> ((x < 0.0f ? -x : x) + 0.5f);
}

/** The signed step count of a knob position (0 to 1), halves away from zero, -240 to 240; a
    position that is not a finite number counts as the middle. */
constexpr int stepsFor (float position) noexcept
{
    const auto t = (positionOrCentre (position) - 0.5f) * static_cast<float> (2 * kMaxSteps);
    const auto n = roundedMagnitude (t);
    return t < 0.0f ? -n : n;
}

/** The signed step count of a shift in semitones, halves away from zero (not clamped); a value
    that is not a finite number counts as 0. */
constexpr int stepsForSemitones (float semitones) noexcept
{
    if (! isFiniteNumber (semitones))
        return 0;
    const auto n = roundedMagnitude (semitones * static_cast<float> (kStepsPerSemitone));
    return semitones < 0.0f ? -n : n;
}

/** The number of trail glows (-24..24) for a step count: |steps| / 10 rounded half up, at least 1
    unless steps is 0, with the sign of steps. */
constexpr int glowCountFor (int steps) noexcept
{
    if (steps == 0)
        return 0;

    const auto magnitude = steps < 0 ? (steps < -kMaxSteps ? kMaxSteps : -steps) : (steps > kMaxSteps ? kMaxSteps : steps);
    const auto rounded = (48 * magnitude + kMaxSteps) / (2 * kMaxSteps);
    const auto count = rounded < 1 ? 1 : rounded;
    return steps < 0 ? -count : count;
}

/** The tenths of a semitone a reading shows for a step count, without its sign: |steps| / 2,
    halves away from zero. */
constexpr unsigned int readingTenths (int steps) noexcept
{
    const auto magnitude = steps < 0 ? 0u - static_cast<unsigned int> (steps) : static_cast<unsigned int> (steps);
    return (magnitude + 1u) / 2u;
}
} // namespace knob

//==============================================================================
/** The dot scale: 41 dots on the knob's 260-degree arc open at the top, dot 20 at the bottom.
    Lengths are in units of the scale's design width; multiply by `scale` (component width /
    kDesignWidth) for component units. */
namespace dots
{
inline constexpr int kCount = 41;
inline constexpr int kMiddle = 20;
inline constexpr float kDesignWidth = 320.4947f;
inline constexpr float kArcRadius = 151.0023f;
inline constexpr float kDotRadius = 5.82095f;
inline constexpr float kHaloRadius = 6.1634f;
inline constexpr float kCoreToDot = 0.5588f;

/** The index of the dot that the lit arc runs to from dot 20 for a step count: 0 at the low end,
    20 in the middle, 40 at the top; the first dot beside the middle lights at 6 steps and each
    further dot needs 12 more. */
constexpr int litIndexForSteps (int steps) noexcept
{
    const auto q = ((steps < 0 ? -steps : steps) * (kCount - 1) + knob::kMaxSteps) / (2 * knob::kMaxSteps);
    return steps >= 0 ? kMiddle + q : kMiddle - q;
}

/** The lit index for a knob position (0 to 1), through knob::stepsFor. */
constexpr int litIndexFor (float position) noexcept
{
    return litIndexForSteps (knob::stepsFor (position));
}
} // namespace dots
} // namespace vorlan
