#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>

namespace vorlan::render
{
/** Exit codes of the tool. */
enum ExitCode
{
    exitOk = 0,
    exitFileError = 1,
    exitUsageError = 2,
    exitInterrupted = 130
};

/** Processor settings and host behaviour for one rendering. */
struct Settings
{
    float shiftSemitones = 0.0f;
    bool formant = false;
    bool glide = false;
    bool drift = false;
    int blockSize = 512;

    /** false: the output is moved earlier by the processor's latency and has the input's length.
        true: the raw output, the input's length plus the latency. */
    bool keepLatency = false;
};

/** The outcome of an operation: success, or an exit code with a one-line message (without the
    program prefix). */
struct Status
{
    int exitCode = exitOk;
    juce::String message;

    bool ok() const noexcept { return exitCode == exitOk; }

    static Status success() { return {}; }
    static Status fileError (const juce::String& text) { return { exitFileError, text }; }
    static Status usageError (const juce::String& text) { return { exitUsageError, text }; }
};

/** Reports progress of a long rendering on stderr: a bar redrawn in place, shown only when
    stderr is a terminal. */
class ProgressBar final
{
public:
    ProgressBar (juce::int64 totalSamples, bool enabled);
    ~ProgressBar();

    void update (juce::int64 samplesDone);

private:
    void finish();

    juce::int64 total;
    bool active;
    std::string shown; // the bar last drawn

    JUCE_DECLARE_NON_COPYABLE (ProgressBar)
};

/** The bar for samplesDone of total samples, as the renderer draws it on a terminal:
    "vorlan-render [####....] 42%". */
std::string progressBarText (juce::int64 samplesDone, juce::int64 total);

/** Whether a rendering of this many seconds of audio should show a progress bar: true for long
    inputs when stderr is a terminal. */
bool wantsProgressBar (double inputSeconds);

/** Set from a SIGINT or SIGTERM handler; a running rendering stops and leaves no output. */
void installInterruptHandler();
bool interruptRequested() noexcept;

/** Reads `numSamples` input samples starting at `position` into the start of `dest` (which has
    the rendering's channel count). Returns false on a read error. */
using BlockSource = std::function<bool (juce::AudioBuffer<float>& dest, int numSamples, juce::int64 position)>;

/** Receives `numSamples` output samples of `block` from `startSample` on. Returns a failure to stop. */
using BlockSink = std::function<Status (const juce::AudioBuffer<float>& block, int startSample, int numSamples)>;

/** The file formats the tool reads and writes: WAV and AIFF always, FLAC when the build has it. */
class AudioFiles final
{
public:
    AudioFiles();

    /** The writable format for a file name, from its extension, or nullptr. */
    juce::AudioFormat* formatForOutput (const juce::File& file) const;

    /** ".wav, .aif, .aiff" (and ".flac" when available). */
    juce::String extensionList() const;

    /** Opens an input file, or explains in one line why it cannot be used. */
    Status openInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

    /** Writes a file through a temporary file beside it. `body` is handed the sink that appends
        samples to it. The temporary file is renamed over the target only when `body` succeeds and
        the finished file reads back with every sample written; on any failure the target is left
        as it was and the temporary file is removed. The format comes from the target's
        extension; samples are 24-bit. */
    Status writeFile (const juce::File& target, double sampleRate, int numChannels,
                      const std::function<Status (const BlockSink& write)>& body) const;

    /** Checks, before any work is done, that `target` could be written. */
    Status checkWritable (const juce::File& target) const;

    static constexpr bool hasFlac() noexcept
    {
       #if VORLAN_RENDER_FLAC
        return true;
       #else
        return false;
       #endif
    }

private:
    juce::AudioFormatManager manager;
};

/** Told, after each block, how many samples have gone through the processor so far (the input's
    length plus the latency at the end). Called on the rendering's own thread. */
using ProgressCallback = std::function<void (juce::int64 samplesProcessed)>;

/** Runs the plug-in's processor over `inputLength` samples from `source` in host-sized blocks and
    hands the output to `sink`, aligned or not according to `settings.keepLatency`. `progress` may
    be empty. */
Status runProcessor (const Settings& settings, double sampleRate, int numChannels, juce::int64 inputLength,
                     const BlockSource& source, const BlockSink& sink, const ProgressCallback& progress);

/** Processes a whole buffer in memory (for the demo). */
Status processBuffer (const Settings& settings, double sampleRate, const juce::AudioBuffer<float>& input,
                      juce::AudioBuffer<float>& output);

/** Renders the file `input` into `output`: the whole command-line rendering, with a progress bar
    for long files on a terminal. */
Status renderFile (const Settings& settings, const juce::File& input, const juce::File& output);

/** The same rendering without a progress bar of its own: `progress` hears how far it is. Each call
    has its own processor, reader and writer, so renderings may run side by side on threads. */
Status renderFile (const Settings& settings, const juce::File& input, const juce::File& output,
                   const ProgressCallback& progress);
} // namespace vorlan::render
