#pragma once

#include <juce_core/juce_core.h>

#include "Render.h"

namespace vorlan::render
{
enum class Mode
{
    render,
    demo,
    help
};

/** What the command line asked for. */
struct Options
{
    Mode mode = Mode::render;
    Settings settings;
    juce::String inputPath;
    juce::String outputPath;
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
constexpr float maxShiftSemitones = 12.0f;
} // namespace vorlan::render
