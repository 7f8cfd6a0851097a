// vorlan-snapshot: a picture of the editor window, made without a display.
//
//   vorlan-snapshot [--scale 1|2] [--shift ST] [--drift] [--glide] [--formant] [--level L]
//                   [--ms T] OUT.png
//
// Opens the editor on a processor with the given parameter values and output level, lets its
// timer run for T milliseconds (default 500) while the window is painted every 50 ms, as a
// display would, and writes the last frame: 405 x 540 pixels at scale 1, 810 x 1080 at scale 2.
// The level is set once; like a held meter reading, the editor lets the glow die out 0.55 s after
// it stopped changing.

#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "StateText.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

namespace
{
namespace params = vorlan::parameters;

// Exit codes: 0 after a written picture or --help, 1 when the PNG cannot be written, 2 when the
// command line cannot be parsed.
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// Printed to stdout for --help or -h, and to stderr after the parse error message.
const char* const usage =
    "usage: vorlan-snapshot [--scale 1|2] [--shift ST] [--drift] [--glide] [--formant]\n"
    "                       [--level L] [--ms T] OUT.png\n"
    "  --scale  display scale, 1 (405 x 540 pixels, the default) or 2 (810 x 1080)\n"
    "  --shift  SHIFT in semitones, -12 to 12 (default 0)\n"
    "  --drift, --glide, --formant  turn the toggle on\n"
    "  --level  output level 0 to 1 seen by the editor (default 0)\n"
    "  --ms     milliseconds the editor's timer runs before the picture (default 500, up to 60000)\n";

// The defaults match the usage text: scale 1, no shift, every toggle off, level 0 and 500 ms; out
// is only set once a file argument has been accepted.
struct Options
{
    int scale = 1;
    float shift = 0.0f;
    bool drift = false, glide = false, formant = false;
    float level = 0.0f;
    int ms = 500;
    juce::File out;
};

/** The number in text when all of it is one, within [low, high]. */
std::optional<double> numberIn (const juce::String& text, double low, double high)
{
    // The character check turns away words such as "nan" or "inf" and any text with units before
    // the number is read.
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return std::nullopt;

    const auto value = vorlan::leadingNumber (trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8());
    // Written as a negated range test so that a NaN result, which fails both comparisons, is
    // turned away too.
    if (! (value >= low && value <= high))
        return std::nullopt;
    return value;
}

std::optional<Options> parse (const juce::StringArray& args, juce::String& error)
{
    Options options;
    juce::String out;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Checking for the value here means the args[++i] reads below never run past the end; for
        // example, a trailing "--ms" reports "--ms needs a value".
        const auto needsValue = arg == "--scale" || arg == "--shift" || arg == "--level" || arg == "--ms";
        if (needsValue && i + 1 >= args.size())
        {
            error = arg + " needs a value";
            return std::nullopt;
        }

        if (arg == "--scale")
        {
            const auto value = args[++i].trim();
            // Only the exact text "1" or "2" is accepted, so "2.0" or "3" fails even though it
            // would parse as a number.
            if (value != "1" && value != "2")
            {
                error = "--scale must be 1 or 2";
                return std::nullopt;
            }
            options.scale = value.getIntValue();
        }
        else if (arg == "--shift")
        {
            const auto value = numberIn (args[++i], static_cast<double> (params::kShift.min), static_cast<double> (params::kShift.max));
            if (! value)
            {
                error = juce::String::formatted ("--shift must be a number from %g to %g", static_cast<double> (params::kShift.min),
                                                 static_cast<double> (params::kShift.max));
                return std::nullopt;
            }
            options.shift = static_cast<float> (*value);
        }
        else if (arg == "--level")
        {
            const auto value = numberIn (args[++i], 0.0, 1.0);
            if (! value)
            {
                error = "--level must be a number from 0 to 1";
                return std::nullopt;
            }
            options.level = static_cast<float> (*value);
        }
        else if (arg == "--ms")
        {
            const auto value = numberIn (args[++i], 0.0, 60000.0);
            // numberIn accepts fractions, so whole numbers are checked here: "250.5" fails, while
            // "1e3" passes as 1000.
            if (! value || *value != std::floor (*value))
            {
                error = "--ms must be a whole number from 0 to 60000";
                return std::nullopt;
            }
            options.ms = static_cast<int> (*value);
        }
        else if (arg == "--drift")
            options.drift = true;
        else if (arg == "--glide")
            options.glide = true;
        else if (arg == "--formant")
            options.formant = true;
        else if (arg.startsWith ("--") || out.isNotEmpty())
        {
            error = "unexpected argument: " + arg;
            return std::nullopt;
        }
        else
            out = arg;
    }

    if (out.isEmpty())
    {
        error = "no output file given";
        return std::nullopt;
    }

    options.out = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    return options;
}

// Converts a plain value (semitones, or 0 and 1 for the toggles) to the parameter's 0 to 1 range
// and sets it with notification, as a host change would.
void set (VORLANAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Paints the window every 50 ms, as a display would, keeping the last frame. */
class Frames final : private juce::Timer
{
public:
    // Painting once at construction means last holds a frame even if the dispatch loop stops
    // before the first 50 ms tick.
    Frames (juce::Component& c, float s) : window (c), scale (s)
    {
        paint();
        startTimer (50);
    }

    ~Frames() override { stopTimer(); }

    // The scale multiplies the snapshot's pixel size, so the 405 x 540 window becomes 810 x 1080
    // at scale 2.
    void paint() { last = window.createComponentSnapshot (window.getLocalBounds(), true, scale); }

    juce::Image last;

private:
    void timerCallback() override { paint(); }

    juce::Component& window;
    float scale;
};

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The old file is deleted first because a juce::FileOutputStream writes on from the end of an
    // existing file.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return false;
    // The stream is flushed before its status is read, so errors from buffered writes are reported
    // as a failure.
    stream.flush();
    return stream.getStatus().wasOk();
}

int run (const Options& options)
{
    VORLANAudioProcessor processor;
    set (processor, params::kShift.id, options.shift);
    set (processor, params::kDrift.id, options.drift ? 1.0f : 0.0f);
    set (processor, params::kGlide.id, options.glide ? 1.0f : 0.0f);
    set (processor, params::kFormant.id, options.formant ? 1.0f : 0.0f);
    // The level is stored once, before the editor exists, and nothing changes it afterwards.
    processor.outputLevel.store (options.level, std::memory_order_relaxed);

    // Declared after the processor, the editor is destroyed before it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setVisible (true);

    Frames frames (*editor, static_cast<float> (options.scale));
    // The minimum of 1 ms still schedules a stop for --ms 0. Until the callback fires,
    // runDispatchLoop blocks while the editor's timer and the Frames timer run.
    juce::Timer::callAfterDelay (std::max (1, options.ms), [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    // A final paint makes the written frame show the state at the moment the loop stopped, not the
    // last 50 ms tick.
    frames.paint();

    if (! writePng (frames.last, options.out))
    {
        std::cerr << "vorlan-snapshot: cannot write " << options.out.getFullPathName() << std::endl;
        return exitFailed;
    }
    return exitOk;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Help is checked before parsing, so --help anywhere wins, even next to invalid arguments.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return exitOk;
    }

    juce::String error;
    const auto options = parse (args, error);
    if (! options)
    {
        std::cerr << "vorlan-snapshot: " << error << "\n" << usage;
        return exitUsage;
    }

    // JUCE is only started after the arguments parse. The initialiser outlives run, which needs
    // the message manager for its timers and painting.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (*options);
}
