#pragma once

#include "Render.h"

#include <vector>

namespace vorlan::render
{
/** One rendering of a batch: an input at one shift into its own output file. */
struct BatchJob
{
    juce::File input;
    juce::File output;
    float shiftSemitones = 0.0f;
};

/** "+07.00", "-00.50", "+00.00": the shift in semitones with an explicit sign, two digits before
    the point and two after, so that names holding it sort by size within each sign. */
juce::String shiftTag (float shiftSemitones);

/** Where a batch writes `input` rendered at `shiftSemitones`: "<stem>_shift<tag><ext>" in `folder`,
    keeping the input's extension (and so its format) when the renderer can write it, otherwise
    ".wav". */
juce::File batchOutputFile (const AudioFiles& files, const juce::File& input, float shiftSemitones, const juce::File& folder);

/** One job per input and shift, inputs in the order given, each input's shifts in the order given.
    A usage error, before anything is written, when two jobs would write the same file (two inputs
    with the same name in different folders, or one input named twice) or a job would write over
    one of the inputs. */
Status planBatch (const juce::Array<juce::File>& inputs, const std::vector<float>& shifts, const juce::File& folder,
                  std::vector<BatchJob>& jobs);

/** Renders every input at every shift into `folder` (made if missing), on as many threads as the
    machine has cores, one processor per rendering. A rendering that fails is reported through
    `report` (one line, without the program prefix) while the others carry on; the result is then a
    file error with an empty message. A problem with the whole batch (the folder cannot be made or
    written to, an interrupt) comes back as the result's message. With a long batch and stderr a
    terminal, one progress bar shows the whole batch. */
Status renderBatch (const Settings& settings, const juce::Array<juce::File>& inputs, const std::vector<float>& shifts,
                    const juce::File& folder, const std::function<void (const juce::String& line)>& report);
} // namespace vorlan::render
