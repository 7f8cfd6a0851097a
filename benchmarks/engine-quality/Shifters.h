#pragma once

#include "engine/PitchEngine.h"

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

/** Our engine: the plug-in's configuration, or with blockSeconds > 0 frames that long (each
    product with the rate truncated), a quarter of one apart; its latency is one frame. 0.05 is
    the engine's own low-latency preset. With synthesisSeconds > 0 too, a low-delay pair: frames
    of blockSeconds analysed, synthesisSeconds synthesised, a third of that apart; its latency is
    the synthesis frame. */
std::unique_ptr<Shifter> makeVorlan (double blockSeconds = 0.0, double synthesisSeconds = 0.0);

/** Rubber Band's R3 engine in real-time mode: the input is padded and the output trimmed as its
    documentation asks, and the output goes through a FIFO primed with just enough silence that
    it never runs dry, so n in = n out. The reported latency is that priming. */
std::unique_ptr<Shifter> makeRubberBandR3 (int primingSamples);

/** The priming the R3 FIFO needs for this material and setting: a dry run without priming,
    counting the silent samples it had to insert. */
int rubberBandPriming (const std::vector<std::vector<float>>& input, double sampleRate, int blockSize,
                       float semitones, bool formant);
} // namespace vorlan::bench
