/*
 * Turns the command line after the program's name into Options, or into none on any input it
 * cannot accept, so that the caller can show the usage. The first two arguments are the format and
 * the bundle path. Every later flag except --no-editor takes the next argument as its value. Once
 * all flags are read, the whole result is checked, and the oversize default is chosen from the
 * format.
 */
#include "Options.h"

#include <algorithm>

namespace vorlan::hoststress
{
const char* const usage =
    "usage: vorlan-hoststress VST3|LV2 PATH [options]\n"
    "  --seconds S          stress audio per configuration, in seconds at its rate (default 10)\n"
    "  --seed N             random seed (default 1)\n"
    "  --editor-cycles N    editor open/close cycles per configuration (default 2)\n"
    "  --round-trips N      state round trips per configuration besides those made while an\n"
    "                       editor is open (default 10)\n"
    "  --no-editor          never open the editor (no display needed)\n"
    "  --oversize split|direct\n"
    "                       blocks larger than prepared: split into prepared-size calls (the\n"
    "                       default for VST3, whose wrapper cannot take them) or passed whole\n"
    "                       (the default for LV2)\n"
    "  --layouts mono,stereo --rates 22050,44100,... --prepared 32,480,4096\n"
    "                       a subset of the configurations (defaults: all of these and 48000,\n"
    "                       96000, 192000)\n";

std::optional<Options> parse (const juce::StringArray& args)
{
    if (args.size() < 2)
        return {};

    Options o;
    o.format = args[0];
    o.path = args[1];
    // The comparison is case-sensitive, so "vst3" is refused.
    if (o.format != "VST3" && o.format != "LV2")
        return {};

    // Splits a list on commas and drops empty items, so "32,,480," gives 32 and 480; a value of
    // only commas gives an empty list, which the final check refuses.
    const auto list = [] (const juce::String& text)
    {
        juce::StringArray items;
        items.addTokens (text, ",", "");
        items.removeEmptyStrings();
        return items;
    };

    for (int i = 2; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto hasValue = i + 1 < args.size();
        const auto value = hasValue ? args[i + 1] : juce::String();

        if (a == "--no-editor")
        {
            o.editor = false;
            continue;
        }
        // Any flag other than --no-editor with nothing after it makes the whole parse fail; the
        // increment below skips the value just consumed.
        if (! hasValue)
            return {};
        ++i;

        // Text that is not a number converts to 0: "--seconds abc" is then refused below, while
        // "--seed abc" quietly gives seed 0. An --oversize value other than split or direct falls
        // through to the final else and fails.
        if (a == "--seconds")
            o.seconds = value.getDoubleValue();
        else if (a == "--seed")
            o.seed = value.getIntValue();
        else if (a == "--editor-cycles")
            o.editorCycles = value.getIntValue();
        else if (a == "--round-trips")
            o.roundTrips = value.getIntValue();
        else if (a == "--oversize" && (value == "split" || value == "direct"))
            o.splitOversize = value == "split";
        else if (a == "--layouts")
        {
            // A repeated list flag replaces the earlier list instead of adding to it; repeated
            // items such as "mono,mono" are kept.
            o.layouts.clear();
            for (const auto& item : list (value))
            {
                if (item != "mono" && item != "stereo")
                    return {};
                o.layouts.push_back (item == "mono" ? 1 : 2);
            }
        }
        else if (a == "--rates")
        {
            o.rates.clear();
            for (const auto& item : list (value))
                o.rates.push_back (item.getDoubleValue());
        }
        else if (a == "--prepared")
        {
            o.prepared.clear();
            for (const auto& item : list (value))
                o.prepared.push_back (item.getIntValue());
        }
        else
            return {};
    }

    const auto positive = [] (auto x) { return x > 0; };
    // Cycles and round trips may be zero, but seconds must be above zero, each list non-empty,
    // every rate positive, and every prepared size within 1 to largestBlock.
    if (o.seconds <= 0.0 || o.editorCycles < 0 || o.roundTrips < 0 || o.layouts.empty() || o.rates.empty() || o.prepared.empty()
        || ! std::all_of (o.rates.begin(), o.rates.end(), positive)
        || ! std::all_of (o.prepared.begin(), o.prepared.end(), [] (int p) { return p > 0 && p <= largestBlock; }))
        return {};

    // Unset means no --oversize was given: VST3 then splits oversize blocks and LV2 passes them
    // whole.
    if (! o.splitOversize.has_value())
        o.splitOversize = o.format == "VST3";
    return o;
}
} // namespace vorlan::hoststress
