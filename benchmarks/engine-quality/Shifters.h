#pragma once

#include "engine/PitchEngine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlan::bench
{
/** A real-time pitch shifter as a plug-in drives it: n samples in, n samples out per call. */
class Shifter
{
public:
    virtual ~Shifter() = default;
    virtual std::string name() const = 0;
    virtual void prepare (int channels, double sampleRate, int blockSize) = 0;
    virtual void setSemitones (float semitones) = 0;
    virtual void setFormantHold (bool on) = 0;
    /** The latency a host would be told. */
    virtual int reportedLatency() const = 0;
    virtual void process (const float* const* in, float* const* out, int n) = 0;
};

/** Our engine, framed at each sample rate as `sizes` says (FrameSizes::plugIn, the
    low-latency preset, symmetric frames of some length, a low-delay pair), its frames falling
    frameOffset samples into their interval (PitchEngine::setFrameOffset; 0, as the renderer
    has them, so every run measures the same frames), or below 0 at the instance's own place,
    as instances in a host have them. */
std::unique_ptr<Shifter> makeVorlan (std::function<FrameSizes (double sampleRate)> sizes, int frameOffset = 0);

/** Rubber Band's R3 engine in real-time mode: the input is padded and the output trimmed as its
    documentation asks, and the output goes through a FIFO primed with just enough silence that
    it never runs dry, so n in = n out. The reported latency is that priming. */
std::unique_ptr<Shifter> makeRubberBandR3 (int primingSamples);

/** The priming the R3 FIFO needs for this material and setting: a dry run without priming,
    counting the silent samples it had to insert. */
int rubberBandPriming (const std::vector<std::vector<float>>& input, double sampleRate, int blockSize,
                       float semitones, bool formant);
} // namespace vorlan::bench
