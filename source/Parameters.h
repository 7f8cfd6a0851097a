#pragma once

#include <array>
#include <cstddef>

/** The plug-in's parameters, declared once: the IDs hosts and saved states know them by, the
    names hosts show, their ranges, steps and defaults, and when a toggle counts as on. Plain C++
    with no JUCE, so the processor, the editor, the tools and the benchmarks all take them from
    here.

    Adding a parameter: an entry here (and in kIds), its DSP in the processor, its control in
    the editor. The host checker (tools/hostcheck) keeps its own copy of what a host must see, on
    purpose: it is the test of this declaration. */
namespace vorlan::parameters
{
/** A continuous parameter: the host sees min..max in steps of `step`. */
struct Continuous
{
    const char* id;
    const char* name;
    float min, max, step, byDefault;
};

/** An on/off parameter. Its ID is also the word its plate and the readout's caption show. */
struct Toggle
{
    const char* id;
    const char* name;
    bool byDefault;
};

/** The transposition in semitones. */
inline constexpr Continuous kShift { "SHIFT", "Shift Amount", -12.0f, 12.0f, 0.05f, 0.0f };

inline constexpr Toggle kDrift { "DRIFT", "Organic Drift", false };
inline constexpr Toggle kFormant { "FORMANT", "Hold Formants", false };
inline constexpr Toggle kGlide { "GLIDE", "Glide", false };

/** The toggles in the order the host lists them, after SHIFT. */
inline constexpr std::array<Toggle, 3> kToggles { kDrift, kFormant, kGlide };

/** Every ID in the order the host lists the parameters. */
inline constexpr std::array<const char*, 1 + kToggles.size()> kIds { kShift.id, kDrift.id, kFormant.id, kGlide.id };

/** A toggle's raw value counts as on above this. */
inline constexpr float kToggleOnAbove = 0.5f;

constexpr bool isOn (float rawValue) noexcept
{
    return rawValue > kToggleOnAbove;
}

/** SHIFT's steps per semitone (20: twentieths of a semitone). */
inline constexpr int kShiftStepsPerSemitone = static_cast<int> (1.0f / kShift.step + 0.5f);

/** SHIFT's steps from the middle to either end (240). */
inline constexpr int kShiftMaxSteps = static_cast<int> (kShift.max * static_cast<float> (kShiftStepsPerSemitone) + 0.5f);
} // namespace vorlan::parameters
