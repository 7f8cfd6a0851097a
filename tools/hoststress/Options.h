#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vorlan::hoststress
{
/** The largest block the host plays. */
inline constexpr int largestBlock = 4096;

/** The command line: the format and bundle, and what to run. */
struct Options
{
    juce::String format, path;
    double seconds = 10.0;
    int seed = 1;
    int editorCycles = 2;
    int roundTrips = 10;
    bool editor = true;
    std::optional<bool> splitOversize;
    std::vector<int> layouts { 1, 2 };
    std::vector<double> rates { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    std::vector<int> prepared { 32, 480, 4096 };
};

/** The command line's usage text. */
extern const char* const usage;

/** The options in args (the command line without the program's name); none when they are not
    valid, for the usage to be shown. */
std::optional<Options> parse (const juce::StringArray& args);
} // namespace vorlan::hoststress
