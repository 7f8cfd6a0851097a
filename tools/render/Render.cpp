/*
 * Renders audio files offline through the plug-in's processor. openInput and checkWritable
 * validate both ends before any work starts. renderChecked then gives writeFile a body that runs
 * runProcessor, whose source is the input's reader and whose sink is writeFile's writer, so
 * samples stream block by block into a temporary file, and only a finished, read-back file
 * replaces the target. processBuffer reuses runProcessor with an in-memory source and sink. A
 * signal handler sets a flag that runProcessor polls each block, and ProgressBar redraws a stderr
 * line from the running sample count.
 */
#include "Render.h"

#include "FlacFormat.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace vorlan::render
{
namespace
{
constexpr int outputBitDepth = 24;
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = vorlan::PitchEngine::maxSampleRate; // the highest the engine takes
constexpr double progressBarMinSeconds = 10.0;
constexpr int progressBarWidth = 40;

// Written only by the signal handler and read only by interruptRequested; volatile sig_atomic_t is
// the type a handler may set. Nothing resets it, so once set, every later rendering in the process
// stops before its first block.
volatile std::sig_atomic_t interruptFlag = 0;

extern "C" void onInterrupt (int)
{
    interruptFlag = 1;
}

juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

Status cannotRead (const juce::File& file, const juce::String& why)
{
    return Status::fileError ("cannot read " + quoted (file) + ": " + why);
}

Status cannotWrite (const juce::File& file, const juce::String& why)
{
    return Status::fileError ("cannot write " + quoted (file) + ": " + why);
}

// Tells a FLAC input apart from a damaged file in builds without FLAC: true only when the first
// four bytes match the FLAC stream marker, false for a short or unopenable file.
bool startsWithFlacSignature (const juce::File& file)
{
    juce::FileInputStream in (file);
    char magic[4] {};
    return in.openedOk() && in.read (magic, 4) == 4 && std::equal (magic, magic + 4, "fLaC");
}

// An unknown id is reported as a file error (exit code 1). setValueNotifyingHost takes a
// normalised value, so the plain setting (semitones, or 0/1 for a switch) is mapped through the
// parameter's own range first.
Status setParameter (VORLANAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        return Status::fileError (juce::String ("the processor has no parameter ") + id);

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    return Status::success();
}

Status applySettings (VORLANAudioProcessor& processor, const Settings& settings)
{
    namespace params = vorlan::parameters;
    // Switches are passed as 1 or 0 in plain units; the first parameter that cannot be set stops
    // the loop, and its status is returned.
    const std::pair<const char*, float> values[] = {
        { params::kShift.id, settings.shiftSemitones },
        { params::kFormant.id, settings.formant ? 1.0f : 0.0f },
        { params::kGlide.id, settings.glide ? 1.0f : 0.0f },
        { params::kDrift.id, settings.drift ? 1.0f : 0.0f },
    };

    for (const auto& [id, value] : values)
        if (auto status = setParameter (processor, id, value); ! status.ok())
            return status;

    return Status::success();
}
} // namespace

//==============================================================================
ProgressBar::ProgressBar (juce::int64 totalSamples, bool enabled)
    : total (std::max<juce::int64> (totalSamples, 1)), active (enabled)
{
}

// Ends the bar's line whenever the bar goes out of scope, including on an early error return from
// the rendering.
ProgressBar::~ProgressBar()
{
    finish();
}

// Writes only when the text changes, so the terminal sees at most one redraw per whole percent
// however small the blocks. The leading carriage return moves the cursor back so the new bar
// overwrites the old one.
void ProgressBar::update (juce::int64 samplesDone)
{
    if (! active)
        return;

    auto line = progressBarText (samplesDone, total);
    if (line == shown)
        return;

    shown = line;
    line = "\r" + line;
    std::fputs (line.c_str(), stderr);
    std::fflush (stderr);
}

// Clearing active makes every later update or finish do nothing, so the newline is printed at most
// once.
void ProgressBar::finish()
{
    // Whatever follows (an error message, the shell prompt) starts on a line of its own.
    if (active && ! shown.empty())
    {
        std::fputs ("\n", stderr);
        std::fflush (stderr);
    }

    active = false;
}

// The divisor is at least 1 and the percentage is clamped to 0..100, so overshooting or negative
// counts still draw a valid bar. Integer division rounds down: 1234 of 5000 samples gives 123400 /
// 5000 = 24%, then 24 × 40 / 100 = 9 hashes and 31 dots.
std::string progressBarText (juce::int64 samplesDone, juce::int64 total)
{
    const auto percent = static_cast<int> (std::clamp<juce::int64> (samplesDone * 100 / std::max<juce::int64> (total, 1), 0, 100));
    const auto filled = percent * progressBarWidth / 100;

    std::string line = "vorlan-render [";
    line.append (static_cast<size_t> (filled), '#');
    line.append (static_cast<size_t> (progressBarWidth - filled), '.');
    return line + "] " + std::to_string (percent) + "%";
}

bool wantsProgressBar (double inputSeconds)
{
    // Inputs under 10 s finish too quickly to need a bar, and when stderr is a pipe or file the
    // carriage-return redraws would pile up as text.
    return inputSeconds >= progressBarMinSeconds && isatty (STDERR_FILENO) != 0;
}

// Both signals only set the flag; the rendering loop sees it at its next block and returns exit
// code 130 before the temporary file is renamed, so no output appears.
void installInterruptHandler()
{
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
}

bool interruptRequested() noexcept
{
    return interruptFlag != 0;
}

//==============================================================================
AudioFiles::AudioFiles()
{
    // The true flag makes WAV the manager's default format; the manager owns every format object
    // registered with it.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
   #if VORLAN_RENDER_FLAC
    // release passes ownership from the unique_ptr to the manager.
    manager.registerFormat (makeFlacFormat().release(), false);
   #endif
}

juce::AudioFormat* AudioFiles::formatForOutput (const juce::File& file) const
{
    const auto extension = file.getFileExtension();
    // A name without an extension is rejected here, so the caller reports an unsupported format
    // instead of one being picked for it.
    if (extension.isEmpty())
        return nullptr;

    return manager.findFormatForFileExtension (extension);
}

juce::String AudioFiles::extensionList() const
{
    return hasFlac() ? ".wav, .aif, .aiff, .flac" : ".wav, .aif, .aiff";
}

Status AudioFiles::openInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    // Reset first, so a failed call never leaves behind a reader from an earlier call.
    reader.reset();

    // The cheap filesystem checks run before decoding, so the message names the first concrete
    // cause rather than a generic decode failure.
    if (file.isDirectory())
        return cannotRead (file, "it is a directory");
    if (! file.existsAsFile())
        return cannotRead (file, "no such file");
    if (! file.hasReadAccess())
        return cannotRead (file, "permission denied");
    if (file.getSize() == 0)
        return cannotRead (file, "the file is empty");

    // The stream only probes that the file opens; it is closed again at the end of this if
    // statement.
    if (auto in = juce::FileInputStream (file); in.failedToOpen())
        return cannotRead (file, in.getStatus().getErrorMessage());

    // Without this, a FLAC file in a build lacking FLAC would only get the generic "not a WAV or
    // AIFF file" message.
    if (! hasFlac() && startsWithFlacSignature (file))
        return cannotRead (file, "FLAC is not available in this build of vorlan-render");

    reader.reset (manager.createReaderFor (file));
    if (reader == nullptr)
        return cannotRead (file, "not a " + juce::String (hasFlac() ? "WAV, AIFF or FLAC" : "WAV or AIFF") + " file, or damaged");

    const auto channels = static_cast<int> (reader->numChannels);
    const auto rate = reader->sampleRate;

    if (channels < 1)
        return cannotRead (file, "it has no audio channels");
    if (channels > 2)
        return cannotRead (file, "it has " + juce::String (channels) + " channels; only mono and stereo are supported");
    // Written as a negated range test so that a NaN rate also fails; for example a 4000 Hz file is
    // refused because it is below the 8000 Hz minimum.
    if (! (rate >= minSampleRate && rate <= maxSampleRate))
        return cannotRead (file, "unsupported sample rate " + juce::String (rate) + " Hz (supported: "
                                     + juce::String (static_cast<int> (minSampleRate)) + " to "
                                     + juce::String (static_cast<int> (maxSampleRate)) + " Hz)");
    if (reader->lengthInSamples < 0)
        return cannotRead (file, "the file is damaged");

    return Status::success();
}

Status AudioFiles::checkWritable (const juce::File& target) const
{
    // Only the target itself and its parent directory are checked; an existing regular file at the
    // target is accepted and later replaced.
    if (target.isDirectory())
        return cannotWrite (target, "it is a directory");

    const auto parent = target.getParentDirectory();
    if (! parent.exists())
        return cannotWrite (target, "directory " + quoted (parent) + " does not exist");
    if (! parent.isDirectory())
        return cannotWrite (target, quoted (parent) + " is not a directory");
    if (! parent.hasWriteAccess())
        return cannotWrite (target, "permission denied");

    return Status::success();
}

Status AudioFiles::writeFile (const juce::File& target, double sampleRate, int numChannels,
                              const std::function<Status (const BlockSink& write)>& body) const
{
    // Looked up first, so an unsupported extension is a usage error (exit code 2) rather than a
    // file error.
    auto* format = formatForOutput (target);
    if (format == nullptr)
        return Status::usageError ("unsupported output format " + quoted (target) + " (use " + extensionList() + ")");

    if (auto status = checkWritable (target); ! status.ok())
        return status;

    // Deleted by its destructor unless renamed over the target.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    // The writer works on the temporary file, never on the target, so a failed or interrupted
    // rendering leaves the target as it was.
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
    if (stream->failedToOpen())
        return cannotWrite (target, stream->getStatus().getErrorMessage());

    // 24-bit samples, no metadata and quality index 0.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                              static_cast<unsigned int> (numChannels),
                                                                              outputBitDepth, {}, 0));
    if (writer == nullptr)
        return cannotWrite (target, format->getFormatName() + " cannot hold " + juce::String (numChannels)
                                        + " channels at " + juce::String (sampleRate) + " Hz");
    // Released only once the writer exists; if createWriterFor fails, the unique_ptr still owns
    // the stream and deletes it.
    stream.release(); // now owned by the writer

    // Counts the frames the writer accepted, for the read-back check below.
    juce::int64 framesWritten = 0;
    const BlockSink write = [&] (const juce::AudioBuffer<float>& block, int start, int n)
    {
        if (! writer->writeFromAudioSampleBuffer (block, start, n))
            return cannotWrite (target, "write error (disk full?)");
        framesWritten += n;
        return Status::success();
    };

    if (auto status = body (write); ! status.ok())
        return status;

    // Must come before the read-back, because the header's final length is written only when the
    // writer is destroyed.
    writer.reset(); // completes the header and closes the file

    // Read the file back: a write that failed at the end (a full disk) shows up here.
    const auto uncompressed = ! format->isCompressed();
    // Size of the sample data alone: 48000 stereo frames at 3 bytes each is 288000 bytes. The size
    // test applies only to uncompressed formats, whose files cannot be smaller than this.
    const auto minimumBytes = framesWritten * numChannels * (outputBitDepth / 8);
    // The true flag gives the reader ownership of the new stream.
    std::unique_ptr<juce::AudioFormatReader> check (format->createReaderFor (new juce::FileInputStream (temp.getFile()), true));

    if (check == nullptr
        || static_cast<int> (check->numChannels) != numChannels
        || check->lengthInSamples != framesWritten
        || (uncompressed && temp.getFile().getSize() < minimumBytes))
        return cannotWrite (target, "the finished file does not read back (disk full?)");

    // The read-back reader must close its stream before the temporary file is renamed over the
    // target.
    check.reset();

    if (! temp.overwriteTargetFileWithTemporary())
        return cannotWrite (target, "cannot replace it with the finished file");

    return Status::success();
}

//==============================================================================
Status runProcessor (const Settings& settings, double sampleRate, int numChannels, juce::int64 inputLength,
                     const BlockSource& source, const BlockSink& sink, const ProgressCallback& progress)
{
    // Debug-only checks: the bus layout below is built for mono or stereo only, and a block size
    // below 1 would give n = 0, so the loop would never advance.
    jassert (numChannels == 1 || numChannels == 2);
    jassert (settings.blockSize >= 1);

    // A fresh processor for each call, so no state carries over from one rendering to the next.
    VORLANAudioProcessor processor;

    if (auto status = applySettings (processor, settings); ! status.ok())
        return status;

    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    // Input and output buses use the same channel set; a refused layout is reported as a file
    // error.
    if (! processor.setBusesLayout (layout))
        return Status::fileError ("the processor does not accept " + juce::String (numChannels) + " channels");

    const auto blockSize = settings.blockSize;
    // Frames on the same samples in every rendering, however many processors this process has
    // made before or makes beside it.
    processor.setFrameOffset (0);
    // Configured the way a host would configure it before prepareToPlay, so the processor runs
    // offline at the file's rate and block size.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // The input followed by `latency` samples of silence flushes everything out of the processor;
    // without --keep-latency the first `latency` output samples (the delay) are dropped.
    const auto latency = static_cast<juce::int64> (std::max (processor.getLatencySamples(), 0));
    // Example: 10000 input samples and a latency of 256 give 10256 processed samples; skip is 256,
    // so the sink receives 10000 samples, or all 10256 with keepLatency.
    const auto total = inputLength + latency;
    const auto skip = settings.keepLatency ? juce::int64 { 0 } : latency;

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < total;)
    {
        // Checked before each block, so an interrupt ends the rendering within one block; the
        // error status makes writeFile discard the temporary file.
        if (interruptRequested())
            return { exitInterrupted, "interrupted; nothing was written" };

        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, total - position));
        // The last flag avoids reallocation, so the shorter final block reuses the same memory;
        // clear zeroes it so the tail past the input stays silent.
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();

        // Input samples in this block: n while inside the input, fewer in the block that crosses
        // its end, 0 in the latency tail. Example: inputLength 1000, position 768 and n 512 give
        // 232.
        const auto available = std::clamp<juce::int64> (inputLength - position, 0, n);
        if (available > 0 && ! source (buffer, static_cast<int> (available), position))
            return Status::fileError ("read error in the input file");

        processor.processBlock (buffer, midi);

        // Index of the first sample in this block that lies past the dropped latency: with skip
        // 256 and blocks of 512, the first block hands on samples 256..511 and every later block
        // all of its samples.
        const auto first = static_cast<int> (std::clamp<juce::int64> (skip - position, 0, n));
        if (first < n)
            if (auto status = sink (buffer, first, n - first); ! status.ok())
                return status;

        position += n;

        if (progress)
            progress (position);
    }

    processor.releaseResources();
    return Status::success();
}

Status processBuffer (const Settings& settings, double sampleRate, const juce::AudioBuffer<float>& input,
                      juce::AudioBuffer<float>& output)
{
    const auto numChannels = input.getNumChannels();
    std::vector<std::vector<float>> collected (static_cast<size_t> (numChannels));

    // position + n never runs past the input, because runProcessor only asks for the samples that
    // are available.
    const auto source = [&input] (juce::AudioBuffer<float>& dest, int n, juce::int64 position)
    {
        for (auto ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom (ch, 0, input, ch, static_cast<int> (position), n);
        return true;
    };

    const auto sink = [&collected] (const juce::AudioBuffer<float>& block, int start, int n)
    {
        // The sink appends each block, so the collected vectors end up as long as the input, or as
        // the input plus the latency with keepLatency.
        for (size_t ch = 0; ch < collected.size(); ++ch)
        {
            const auto* data = block.getReadPointer (static_cast<int> (ch), start);
            collected[ch].insert (collected[ch].end(), data, data + n);
        }
        return Status::success();
    };

    if (auto status = runProcessor (settings, sampleRate, numChannels, input.getNumSamples(), source, sink, {}); ! status.ok())
        return status;

    // An input without channels gives an empty output.
    const auto length = collected.empty() ? 0 : static_cast<int> (collected.front().size());
    output.setSize (numChannels, length);
    for (auto ch = 0; ch < numChannels; ++ch)
        output.copyFrom (ch, 0, collected[static_cast<size_t> (ch)].data(), length);

    return Status::success();
}

namespace
{
/** Checks the output's format, opens the input and checks that the output can be written, then
    renders; `progressFor` makes the progress callback once the input's length is known. */
Status renderChecked (const Settings& settings, const juce::File& input, const juce::File& output,
                      const std::function<ProgressCallback (juce::int64 length, double sampleRate)>& progressFor)
{
    AudioFiles files;

    // Checked before the format lookup, so a directory named like an audio file gets the directory
    // message.
    if (output.isDirectory())
        return cannotWrite (output, "it is a directory");

    if (files.formatForOutput (output) == nullptr)
    {
        // A separate message, so a .flac output in a build without FLAC is not reported as an
        // unknown format.
        if (output.hasFileExtension ("flac"))
            return Status::usageError ("FLAC is not available in this build of vorlan-render (use " + files.extensionList() + ")");

        return Status::usageError ("unsupported output format " + quoted (output) + " (use " + files.extensionList() + ")");
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto status = files.openInput (input, reader); ! status.ok())
        return status;

    // Both ends are checked before any processor is built, so a bad output path fails at once
    // instead of after the whole rendering.
    if (auto status = files.checkWritable (output); ! status.ok())
        return status;

    const auto numChannels = static_cast<int> (reader->numChannels);
    const auto sampleRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    // Made only now, because a progress bar needs the input's length and duration.
    const auto progress = progressFor (length, sampleRate);

    const auto source = [&reader] (juce::AudioBuffer<float>& dest, int n, juce::int64 position)
    {
        // The two true flags ask the reader for its left and right channels; the reader fills the
        // buffer's channels from position onward.
        return reader->read (&dest, 0, n, position, true, true);
    };

    return files.writeFile (output, sampleRate, numChannels, [&] (const BlockSink& write)
    {
        return runProcessor (settings, sampleRate, numChannels, length, source, write, progress);
    });
}
} // namespace

// The bar lives in this frame, and the callback holds a reference to the unique_ptr; that
// reference stays valid because renderChecked finishes the whole rendering before returning. The
// bar's destructor then ends its line.
Status renderFile (const Settings& settings, const juce::File& input, const juce::File& output)
{
    std::unique_ptr<ProgressBar> bar;

    return renderChecked (settings, input, output, [&bar] (juce::int64 length, double sampleRate) -> ProgressCallback
    {
        // Duration is length / rate: 960000 samples at 48000 Hz is 20 s, long enough for a bar if
        // stderr is a terminal.
        bar = std::make_unique<ProgressBar> (length, wantsProgressBar (static_cast<double> (length) / sampleRate));
        return [&bar] (juce::int64 samplesProcessed) { bar->update (samplesProcessed); };
    });
}

Status renderFile (const Settings& settings, const juce::File& input, const juce::File& output,
                   const ProgressCallback& progress)
{
    // Ignores the length and rate and hands the caller's callback through unchanged.
    return renderChecked (settings, input, output, [&progress] (juce::int64, double) { return progress; });
}
} // namespace vorlan::render
