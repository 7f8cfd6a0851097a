/*
 * Turns the program's arguments into either an Options value or a usage error, in a single
 * left-to-right pass. In that pass options are matched by name, their values are taken inline or
 * from the next argument, and everything else is collected as positional. After the pass the mode
 * is decided in order: --demo, then batch (more than two positionals or a shift list), then a
 * single render. Single shifts are parsed by parseDecimal, clamped with a warning and snapped onto
 * the parameter grid by snapShift, while lists and ranges are expanded by parseShiftList, which
 * also refuses repeats. Every failure leaves through fail.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorlan::render
{
namespace
{
/** A plain decimal number: optional sign, digits, optional fraction. No exponent, no hex, no
    "inf" or "nan", no surrounding spaces. */
std::optional<double> parseDecimal (const juce::String& text)
{
    // These only count: the loop checks each character, and strtod does the converting once the
    // shape of the text is known to be good.
    auto digits = 0;
    auto points = 0;

    // A sign is accepted only as the first character, so "+-5" and "5-" fail here, and any other
    // character that is not a digit or '.' ends the parse.
    for (auto i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else if (! ((c == '-' || c == '+') && i == 0))
            return std::nullopt;
    }

    // Rejects a bare sign or point ("-", "."), a second point ("1.2.3") and more than 30 digits.
    // "5." and ".5" pass.
    if (digits == 0 || points > 1 || digits > 30)
        return std::nullopt;

    // The whole string has already been checked, so strtod consumes all of it; the finiteness test
    // still guards the converted value.
    const auto value = std::strtod (text.toRawUTF8(), nullptr);
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

/** A whole number with an optional sign, within what the caller may range-check. */
std::optional<long long> parseInteger (const juce::String& text)
{
    // The sign is stripped only to check the digits, and strtoll below reads the original text
    // with its sign. At most 12 digits keeps the value far inside long long, so the conversion
    // cannot overflow.
    const auto body = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
    if (body.isEmpty() || body.length() > 12 || ! body.containsOnly ("0123456789"))
        return std::nullopt;

    return std::strtoll (text.toRawUTF8(), nullptr, 10);
}

// Gives the shortest form with at most two decimals and a plus on positive values: 7.0 gives "+7",
// -0.5 gives "-0.5", and 0 gives "0". Zeros are trimmed first, so only a point that is then left
// at the end is removed.
juce::String formatShift (double value)
{
    return (value > 0.0 ? "+" : "") + juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

/** A list of shifts, "-5,0,7", or a range of whole semitones, "-12:12" (both ends included), or
    both mixed, "-12:-7,0,2.5". Numbers follow the rules of a single shift: clamped into range with
    a warning, then put on the parameter's grid. Returns the reason when the list cannot be used. */
std::optional<juce::String> parseShiftList (const juce::String& text, std::vector<float>& shifts, juce::StringArray& warnings)
{
    const auto limit = static_cast<double> (maxShiftSemitones);
    // Holds the shifts kept so far in hundredths of a semitone, so repeats are compared as
    // integers rather than as floats.
    std::vector<long> hundredths;
    // Cleared up front, so values from an earlier --shift never mix into this list; on an error
    // the vector keeps whatever was added before it.
    shifts.clear();

    // Snaps a value onto the grid and appends it unless the same snapped value is already present,
    // so "5,5", or a range overlapping a listed number as in "0:2,1", fails on the repeat.
    const auto add = [&] (double value) -> std::optional<juce::String>
    {
        const auto snapped = snapShift (value);
        const auto key = std::lround (snapped * 100.0);
        if (std::find (hundredths.begin(), hundredths.end(), key) != hundredths.end())
            return "--shift '" + text + "' gives " + formatShift (snapped) + " more than once";

        hundredths.push_back (key);
        shifts.push_back (static_cast<float> (snapped));
        return std::nullopt;
    };

    // No quote characters are given, so every comma separates.
    auto items = juce::StringArray::fromTokens (text, ",", {});
    for (const auto& item : items)
    {
        // An empty item between commas is refused rather than skipped.
        if (item.isEmpty())
            return "--shift '" + text + "' has an empty entry";

        // A range needs whole numbers within the limit at both ends; a fractional or out-of-range
        // end is an error, not clamped.
        if (item.containsChar (':'))
        {
            const auto from = parseInteger (item.upToFirstOccurrenceOf (":", false, false));
            const auto to = parseInteger (item.fromFirstOccurrenceOf (":", false, false));
            if (! from.has_value() || ! to.has_value() || std::llabs (*from) > static_cast<long long> (limit) || std::llabs (*to) > static_cast<long long> (limit))
                return "--shift range '" + item + "' needs two whole semitones within -12..12, like -12:12";

            // Ranges may run either way: "3:-2" yields 3, 2, 1, 0, -1, -2 in that order, and "5:5"
            // yields just 5.
            const auto step = *from <= *to ? 1 : -1;
            // The end test comes after add, so both ends are included and a one-value range still
            // runs once.
            for (auto st = *from;; st += step)
            {
                if (auto error = add (static_cast<double> (st)))
                    return error;
                if (st == *to)
                    break;
            }
            continue;
        }

        // A plain number follows the rules for a lone --shift: a value beyond the limit is clamped
        // to it with a warning rather than refused.
        const auto shift = parseDecimal (item);
        if (! shift.has_value())
            return "--shift needs numbers of semitones, not '" + item + "' in '" + text + "'";

        const auto clamped = std::clamp (*shift, -limit, limit);
        if (clamped != *shift)
            warnings.add ("warning: --shift " + item + " is outside -12..+12; using " + formatShift (clamped));

        if (auto error = add (clamped))
            return error;
    }

    return std::nullopt;
}

// Every usage error leaves this file through here, so each message carries the " (see --help)"
// suffix.
ParseResult fail (const juce::String& message)
{
    return { std::nullopt, UsageError { message + " (see --help)" } };
}
} // namespace

// The first failure returns at once, so arguments after it are never examined.
ParseResult parseCommandLine (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    auto demo = false;
    auto shiftGiven = false;
    auto formantGiven = false;
    auto keepLatencyGiven = false;
    auto shiftList = false;
    auto optionsEnded = false;

    for (auto i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        // After "--" everything is positional, and so is a lone "-". Any other argument that
        // starts with '-' is taken as an option, so an input whose name starts with '-' needs "--"
        // before it.
        if (optionsEnded || ! arg.startsWithChar ('-') || arg == "-")
        {
            positional.add (arg);
            continue;
        }

        // "--shift=7" is the same as "--shift 7".
        juce::String inlineValue;
        auto hasInlineValue = false;
        // Only arguments starting with "--" can carry "=value". The value is everything after the
        // first '=', so "--shift=-1:1" keeps its colon.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Checked before the options are told apart, so "--formant=1" fails here rather than as an
        // unknown option.
        const auto takesValue = arg == "--shift" || arg == "--block";
        if (hasInlineValue && ! takesValue)
            return fail ("option '" + arg + "' takes no value");

        juce::String value;
        if (takesValue)
        {
            // A value taken from the next argument is used as it is, even when it starts with '-',
            // which is what lets "--shift -5" work.
            if (hasInlineValue)
                value = inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return fail ("option '" + arg + "' needs a value");
        }

        if (arg == "--")
        {
            optionsEnded = true;
        }
        else if (arg == "--help" || arg == "-h")
        {
            // Help returns at once, and nothing after it on the command line is checked.
            options.mode = Mode::help;
            return { options, std::nullopt };
        }
        else if (arg == "--shift" && value.containsAnyOf (",:"))
        {
            // A comma or colon anywhere makes the value a list, so "7," and "-12:12" go to
            // parseShiftList.
            if (auto error = parseShiftList (value, options.shifts, options.warnings))
                return fail (*error);

            shiftList = true;
            shiftGiven = true;
        }
        else if (arg == "--shift")
        {
            const auto shift = parseDecimal (value);
            if (! shift.has_value())
                return fail ("--shift needs a number of semitones, not '" + value + "'");

            const auto limit = static_cast<double> (maxShiftSemitones);
            const auto clamped = std::clamp (*shift, -limit, limit);
            if (clamped != *shift)
                options.warnings.add ("warning: --shift " + value + " is outside -12..+12; using " + formatShift (clamped));

            // settings keeps the clamped but unsnapped value, while shifts holds the snapped one.
            // The last --shift given replaces any earlier one, whether that was a list or a single
            // value.
            options.settings.shiftSemitones = static_cast<float> (clamped);
            options.shifts = { static_cast<float> (snapShift (clamped)) };
            // A single shift after a list turns list mode off again, so batch mode then depends
            // only on the number of positionals.
            shiftList = false;
            shiftGiven = true;
        }
        else if (arg == "--block")
        {
            const auto block = parseInteger (value);
            if (! block.has_value())
                return fail ("--block needs a whole number of samples, not '" + value + "'");
            // The range is checked on the long long before narrowing to int, so "99999999999" is
            // refused rather than wrapped.
            if (*block < minBlockSize || *block > maxBlockSize)
                return fail ("--block must be between " + juce::String (minBlockSize) + " and " + juce::String (maxBlockSize) + ", not " + value);

            options.settings.blockSize = static_cast<int> (*block);
        }
        else if (arg == "--formant")
        {
            options.settings.formant = true;
            formantGiven = true;
        }
        else if (arg == "--glide")
        {
            options.settings.glide = true;
        }
        else if (arg == "--drift")
        {
            options.settings.drift = true;
        }
        else if (arg == "--keep-latency")
        {
            options.settings.keepLatency = true;
            keepLatencyGiven = true;
        }
        else if (arg == "--demo")
        {
            demo = true;
            // The directory is optional: it is taken only when a next argument exists and does not
            // start with '-', and otherwise demoDirectory keeps its default.
            if (i + 1 < args.size() && ! args[i + 1].startsWithChar ('-'))
                options.demoDirectory = args[++i];
        }
        else
        {
            return fail ("unknown option '" + arg + "'");
        }
    }

    // Demo mode is checked first. It refuses positionals and the options it sets itself, while
    // --block, --glide and --drift pass through in settings.
    if (demo)
    {
        if (! positional.isEmpty())
            return fail ("--demo takes one directory and no input or output files; unexpected '" + positional[0] + "'");
        if (shiftGiven || formantGiven || keepLatencyGiven)
            return fail ("--demo renders its own set of shifts with and without --formant; leave out --shift, --formant and --keep-latency");
        // Reached by an explicit empty argument, as in --demo "".
        if (options.demoDirectory.isEmpty())
            return fail ("--demo needs a non-empty directory name");

        options.mode = Mode::demo;
        return { options, std::nullopt };
    }

    // More than one input, or a list or range of shifts: the last argument is a folder.
    if (positional.size() > 2 || shiftList)
    {
        // A shift list with only one positional also gets here and reports the missing folder, so
        // at least two positionals remain past this check.
        if (positional.size() < 2)
            return fail (positional.isEmpty() ? "missing input files and output folder" : "missing output folder");
        if (positional.contains ({}))
            return fail ("empty file name");

        // With several inputs but no --shift, the batch renders once at the settings' shift,
        // snapped like any other.
        if (options.shifts.empty())
            options.shifts = { static_cast<float> (snapShift (options.settings.shiftSemitones)) };

        options.mode = Mode::batch;
        // The last positional is the folder; it is removed, leaving the inputs in the order given.
        options.outputPath = positional[positional.size() - 1];
        positional.remove (positional.size() - 1);
        options.inputPaths = positional;
        return { options, std::nullopt };
    }

    // Only zero, one or two positionals can reach this point, since more than two went to batch.
    if (positional.size() < 2)
        return fail (positional.isEmpty() ? "missing input and output files" : "missing output file");
    if (positional[0].isEmpty() || positional[1].isEmpty())
        return fail ("empty file name");

    options.mode = Mode::render;
    options.inputPaths = { positional[0] };
    options.outputPath = positional[1];
    return { options, std::nullopt };
}

double snapShift (double value)
{
    const auto limit = static_cast<double> (maxShiftSemitones);
    // The grid is counted from -limit: the clamped value is raised by limit so it is never
    // negative, then divided by the step and rounded, so a value exactly halfway between two grid
    // points rounds up.
    const auto steps = std::round ((std::clamp (value, -limit, limit) + limit) / shiftStepSemitones);
    // Clamps again so that rounding can never put the result outside the range.
    return std::clamp (-limit + steps * shiftStepSemitones, -limit, limit);
}

juce::String usageText()
{
    // The listed formats depend on whether FLAC is available, so the help names only formats that
    // can be written.
    const juce::String formats = AudioFiles::hasFlac() ? ".wav, .aif, .aiff or .flac" : ".wav, .aif or .aiff";

    return juce::String (
               "Usage: vorlan-render [options] IN OUT\n"
               "       vorlan-render [options] IN... OUTDIR\n"
               "       vorlan-render [--block N] [--glide] [--drift] --demo [DIR]\n"
               "\n"
               "Runs the VORLAN pitch shifter over the audio file IN and writes the result to OUT,\n"
               "at IN's sample rate and channel count (mono or stereo), 24-bit.\n"
               "The format of OUT follows its extension: ")
           + formats + ".\n"
           + juce::String (
               "\n"
               "With more than one input, or with a list or range of shifts, the last argument is a\n"
               "folder (made if missing) and every input is rendered at every shift into it as\n"
               "<name>_shift<+NN.NN><extension>, in the input's own format, for example\n"
               "kick_shift+07.00.wav and kick_shift-12.00.wav. The files are rendered side by side\n"
               "on all cores; one that fails is reported and the others still finish.\n"
               "\n"
               "Options:\n"
               "  --shift ST      transposition in semitones, -12 to +12 in steps of 0.05 (default 0);\n"
               "                  values outside the range are clamped, with a warning\n"
               "  --shift LIST    several shifts for a folder of outputs: numbers and ranges separated\n"
               "                  by commas, such as -5,0,7 or -12:12 (every whole semitone from -12\n"
               "                  to 12) or -12:-7,2.5; no shift may be given twice\n"
               "  --formant       hold the formants (the vocal character) while the pitch moves\n"
               "  --glide         glide to the shift instead of jumping to it\n"
               "  --drift         add the slow organic pitch drift\n"
               "  --block N       host block size in samples, 1 to 65536 (default 512)\n"
               "  --keep-latency  keep the processor's delay: OUT is IN's length plus the latency,\n"
               "                  exactly what a host would record. Without it OUT lines up with IN\n"
               "                  sample for sample and has IN's length.\n"
               "  --demo [DIR]    synthesise a test phrase into DIR (default: demo), render it at\n"
               "                  several shifts with and without --formant, and draw a spectrogram\n"
               "                  of each rendering next to the input (PNG)\n"
               "  -h, --help      show this text\n"
               "\n"
               "OUT is written to a temporary file beside it and only replaces OUT when complete.\n"
               "A progress bar is shown on stderr for long files (or batches) when stderr is a\n"
               "terminal. Two inputs that would write the same file, or an output that would\n"
               "replace an input, stop the batch before anything is written.\n"
               "\n"
               "Exit status: 0 done, 1 file error (IN unreadable or unsupported, OUT not writable;\n"
               "in a batch: some file was not written), 2 usage error (bad option or value,\n"
               "unsupported output extension, clashing outputs), 130 interrupted.\n");
}
} // namespace vorlan::render
