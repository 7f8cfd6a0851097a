#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where the art has to fit. Editor geometry is given in design units on the 450 x 600 grid; the
// background is stored at three pixels per unit. The knob art (rings, lens, pointer) is stored
// at three pixels per unit of the knob's own box.
namespace vorlan::artgen::geometry
{
constexpr float pixelsPerUnit = 3.0f;

constexpr int backgroundWidth = 1350;
constexpr int backgroundHeight = 1800;

constexpr int ringSize = 744;
constexpr float ringOuterRadius = 365.0f;
constexpr float ringInnerRadius = 287.0f;
constexpr int activeRingMaxAlpha = 115;

constexpr int frameSize = 47;
constexpr int frameCount = 27;

constexpr int lensSize = 594;
constexpr float lensRadius = 294.0f;
constexpr float glassRadius = 256.0f;

constexpr int dropWidth = 34;
constexpr int dropHeight = 33;

constexpr int plateWidth = 254;
constexpr int plateHeight = 128;

// Background elements, design units.
constexpr float panelCorner = 14.0f;
constexpr float seamInset = 11.0f;
constexpr float seamCorner = 9.0f;
const juce::Rectangle<float> namePlate { 86.0f, 29.0f, 279.0f, 104.0f };
const juce::Point<float> wellCentre { 224.3f, 305.3f };
constexpr float wellRadius = 136.0f;
constexpr float wellRimWidth = 3.0f;
const juce::Point<float> plusMark { 100.0f, 193.0f };
const juce::Point<float> minusMark { 349.0f, 193.0f };
const std::array<juce::Rectangle<float>, 3> buttonPlates { { { 101.0f, 481.0f, 73.0f, 34.0f },
                                                             { 190.0f, 481.0f, 72.0f, 34.0f },
                                                             { 279.0f, 481.0f, 72.0f, 34.0f } } };
const juce::Rectangle<float> tab { 193.0f, 537.0f, 64.0f, 63.0f };

// The knob as the editor lays it out, design units (for the contact sheet).
const juce::Point<float> knobCentre { 224.21f, 305.546f };
constexpr float ringDiameter = 248.1056f;
constexpr float lensDiameter = 203.3908f;
constexpr float pointerRadius = 109.631256f;
const juce::Point<float> dotCentre { 224.47f, 305.62f };
constexpr float dotRadius = 151.0023f;
constexpr float dropRadius = 5.82095f;
const std::array<juce::Rectangle<float>, 3> buttons { { { 97.04f, 480.21f, 77.5f, 41.0f },
                                                        { 185.37f, 480.21f, 77.5f, 41.0f },
                                                        { 274.08f, 480.21f, 77.5f, 41.0f } } };

/** Direction from the knob centre to the pointer of filmstrip frame f (x right, y down): the
    knob places frame f with its centre on this line, so the bar in the frame points along it.
    Frame f stands for the clock angle 50 + 10 f degrees. */
constexpr std::array<std::array<float, 2>, frameCount> pointerDirections { {
    { 84.5335f, -71.0324f },  { 95.6095f, -54.9719f },  { 103.6763f, -37.5706f }, { 108.854f, -19.1097f },
    { 110.4028f, 0.2585f },   { 108.8836f, 19.3534f },  { 103.6144f, 38.0293f },  { 95.65f, 55.5122f },
    { 84.4131f, 71.0701f },   { 70.8506f, 84.8764f },   { 55.2129f, 95.8258f },   { 37.6443f, 104.0346f },
    { 19.1266f, 109.0139f },  { 0.0211f, 110.6029f },   { -19.3265f, 108.7448f }, { -37.6515f, 103.7919f },
    { -55.1184f, 95.4561f },  { -70.8305f, 84.864f },   { -83.9775f, 71.4861f },  { -95.3275f, 55.902f },
    { -103.3664f, 38.3995f }, { -108.4494f, 19.7329f }, { -110.3434f, 0.3485f },  { -108.4889f, -18.7206f },
    { -103.8968f, -37.076f }, { -95.4855f, -54.5049f }, { -84.5592f, -70.4326f } } };
} // namespace vorlan::artgen::geometry
