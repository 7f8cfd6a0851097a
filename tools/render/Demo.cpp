/*
 * Builds the demo set: a synthesised phrase is written as input.wav, then for each shift and each
 * formant setting it is rendered and saved as a WAV, along with a PNG spectrogram that compares
 * the rendering with the input. Each file is announced on stdout once written. The first failure
 * stops the run and returns its status, and files already written stay in place.
 */
#include "Demo.h"

#include "DemoPhrase.h"
#include "Spectrogram.h"

#include <iostream>

namespace vorlan::render
{
namespace
{
constexpr double demoSampleRate = 48000.0;
// Four shifts times two formant settings give eight renderings, and each produces a .wav and a
// .png.
constexpr int demoShifts[] = { -12, -5, 7, 12 };

juce::String signedNumber (int value)
{
    return (value > 0 ? "+" : "") + juce::String (value);
}

void reportWritten (const juce::File& file)
{
    std::cout << "wrote " << file.getFullPathName() << std::endl;
}

Status writePng (const juce::Image& image, const juce::File& target)
{
    // The hidden temporary file sits beside the target and is removed when this object goes out of
    // scope unless it has replaced the target, so an early return leaves no partial PNG.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        // The inner scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream stream (temp.getFile());
        if (stream.failedToOpen())
            return Status::fileError ("cannot write '" + target.getFullPathName() + "': " + stream.getStatus().getErrorMessage());

        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream))
            return Status::fileError ("cannot write '" + target.getFullPathName() + "': PNG encoding failed");

        // Flushing first lets a write error show up here instead of being lost when the stream
        // closes.
        stream.flush();
        if (stream.getStatus().failed())
            return Status::fileError ("cannot write '" + target.getFullPathName() + "': " + stream.getStatus().getErrorMessage());
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return Status::fileError ("cannot write '" + target.getFullPathName() + "': cannot replace it with the finished file");

    return Status::success();
}

Status writeWav (const AudioFiles& files, const juce::AudioBuffer<float>& audio, const juce::File& target)
{
    // The whole buffer goes to the sink in one call, at the demo's fixed sample rate.
    return files.writeFile (target, demoSampleRate, audio.getNumChannels(), [&audio] (const BlockSink& write)
    {
        return write (audio, 0, audio.getNumSamples());
    });
}

juce::String describe (int shift, bool formant)
{
    return "shift " + signedNumber (shift) + " semitones, formants " + (formant ? "held" : "free");
}
} // namespace

Status runDemo (const Settings& base, const juce::File& directory)
{
    // Checked first because a file with the directory's name would block createDirectory; an
    // existing directory is simply reused.
    if (directory.existsAsFile())
        return Status::fileError ("cannot create directory '" + directory.getFullPathName() + "': a file has that name");

    if (const auto created = directory.createDirectory(); created.failed())
        return Status::fileError ("cannot create directory '" + directory.getFullPathName() + "': " + created.getErrorMessage());

    const AudioFiles files;
    const auto phrase = makeDemoPhrase (demoSampleRate);

    const auto inputFile = directory.getChildFile ("input.wav");
    if (auto status = writeWav (files, phrase, inputFile); ! status.ok())
        return status;
    reportWritten (inputFile);

    for (const auto shift : demoShifts)
    {
        for (const auto formant : { false, true })
        {
            auto settings = base;
            settings.shiftSemitones = static_cast<float> (shift);
            settings.formant = formant;
            // Latency is always removed here, so each rendering lines up sample for sample with
            // the phrase and both spectrograms match in time.
            settings.keepLatency = false;

            juce::AudioBuffer<float> rendered;
            if (auto status = processBuffer (settings, demoSampleRate, phrase, rendered); ! status.ok())
                return status;

            const auto name = "shift_" + signedNumber (shift) + "_formant_" + (formant ? "on" : "off");

            const auto wavFile = directory.getChildFile (name + ".wav");
            if (auto status = writeWav (files, rendered, wavFile); ! status.ok())
                return status;
            reportWritten (wavFile);

            const auto image = drawSpectrogramPair (phrase, rendered, demoSampleRate,
                                                    "VORLAN: " + describe (shift, formant),
                                                    "input: the demo phrase",
                                                    "output: " + describe (shift, formant));

            const auto pngFile = directory.getChildFile (name + ".png");
            if (auto status = writePng (image, pngFile); ! status.ok())
                return status;
            reportWritten (pngFile);
        }
    }

    return Status::success();
}
} // namespace vorlan::render
