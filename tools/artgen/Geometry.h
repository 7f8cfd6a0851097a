#pragma once

#include "lookandfeel/EditorGeometry.h"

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
constexpr int frameCount = knob::kFrameCount;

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

// The knob as the editor lays it out, design units (for the contact sheet), from the geometry the
// editor itself uses.
const juce::Point<float> knobCentre { layout::kKnobCentreX, layout::kKnobCentreY };
const juce::Point<float> dotCentre { layout::kDotsCentreX, layout::kDotsCentreY };

const std::array<juce::Rectangle<float>, 3> buttons { { { layout::kButtonX[0], layout::kButtonY, layout::kButtonWidth, layout::kButtonHeight },
                                                        { layout::kButtonX[1], layout::kButtonY, layout::kButtonWidth, layout::kButtonHeight },
                                                        { layout::kButtonX[2], layout::kButtonY, layout::kButtonWidth, layout::kButtonHeight } } };
} // namespace vorlan::artgen::geometry
