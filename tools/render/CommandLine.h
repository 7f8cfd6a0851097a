#pragma once

#include <juce_core/juce_core.h>

#include "Parameters.h"
#include "Render.h"

#include <optional>
#include <vector>

namespace vorlan::render
{
enum class Mode
{
    render,
    batch,
    demo,
    help
};

/** What the command line asked for. */
struct Options
{
    Mode mode = Mode::render;
    Settings settings;

    /** One input and OUT for Mode::render; the inputs and OUTDIR for Mode::batch. */
    juce::StringArray inputPaths;
    juce::String outputPath;

    /** Mode::batch: the shifts to render each input at, in the order given, each on the SHIFT
        parameter's grid and within its range, no two alike. */
    std::vector<float> shifts;
    juce::String demoDirectory { "demo" };

    /** Non-fatal remarks (such as a clamped shift), one line each, without the program prefix. */
    juce::StringArray warnings;
};

/** A command line that could not be used: the message is one line without the program prefix. */
struct UsageError
{
    juce::String message;
};

/** Parses the arguments after the program name. Exactly one of the two results is set. */
struct ParseResult
{
    std::optional<Options> options;
    std::optional<UsageError> error;
};

ParseResult parseCommandLine (const juce::StringArray& args);

/** The --help text. */
juce::String usageText();

constexpr int minBlockSize = 1;
constexpr int maxBlockSize = 65536;
constexpr float maxShiftSemitones = parameters::kShift.max;

/** The SHIFT parameter's step: a shift is rounded to the nearest multiple of it. */
constexpr double shiftStepSemitones = 1.0 / parameters::kShiftStepsPerSemitone;

/** `value` (within the range) as the parameter holds it: on the grid of steps from -12. */
double snapShift (double value);
} // namespace vorlan::render
