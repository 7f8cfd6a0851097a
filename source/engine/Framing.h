#pragma once

#include <cstdint>
#include <vector>

namespace vorlan
{
/** Where frame sample i sits in a transform of `size` values rotated so that frame sample
    `about` is at index 0 (samples before it wrap round to the end). */
constexpr int rotatedIndex (int i, int about, int size) noexcept { return i < about ? i - about + size : i - about; }

/** The sizes of a framing, in samples: frames of `block` input samples, one every `interval`,
    and the synthesis frame `synthesis` (0: the symmetric framing, whose synthesis frame is the
    block; between two intervals and the block: a low-delay pair, Framing). The latency is the
    synthesis frame. `moving`: the length, in intervals, of the short frame that partials whose
    frequency moves within the block are read from (Framing::movingFrame; 0: none). The named
    constructors are the configurations the engine is run in; every size a test or a benchmark
    needs comes from them. */
struct FrameSizes
{
    int block = 0, interval = 0, synthesis = 0, moving = 0;

    /** The highest sample rate the named constructors take (768 kHz, four times 192 kHz); above
        it, as at a rate that is not a positive finite number, they give no frames at all. */
    static constexpr double maxSampleRate = 768000.0;

    /** The plug-in's framing: frames of 0.12 s every 0.03 s (each product with the rate
        truncated; 5760 and 1440 samples at 48 kHz), with a moving frame of three intervals
        (0.09 s, most of its weight within the middle 0.035 s). A vibrato of 5-7 Hz turns within
        0.12 s; within the moving frame it is nearly a straight sweep. */
    static FrameSizes plugIn (double sampleRate) noexcept
    {
        auto sizes = ofSeconds (sampleRate, 0.12, 0.03);
        sizes.moving = sizes.block > 0 ? 3 : 0;
        return sizes;
    }

    /** The engine's low-latency configuration: 0.05 s every 0.0125 s (2400 and 600 at 48 kHz),
        so the latency is at most 50 ms at every rate. */
    static FrameSizes lowLatency (double sampleRate) noexcept { return ofSeconds (sampleRate, 0.05, 0.0125); }

    /** Symmetric frames of blockSamples, a quarter of one apart. */
    static FrameSizes symmetric (int blockSamples) noexcept { return { blockSamples, blockSamples / 4, 0 }; }

    /** A low-delay pair: frames of blockSamples analysed, their last synthesisSamples synthesised,
        a third of the synthesis frame apart, with the synthesis frame as its moving frame (where
        usable() keeps one). */
    static FrameSizes lowDelayPair (int blockSamples, int synthesisSamples) noexcept
    {
        return { blockSamples, synthesisSamples / 3, synthesisSamples, 3 };
    }

    /** The same two at a sample rate, lengths in seconds (each product truncated). */
    static FrameSizes symmetric (double sampleRate, double blockSeconds) noexcept
    {
        return rateTakes (sampleRate) ? symmetric (static_cast<int> (sampleRate * blockSeconds)) : FrameSizes {};
    }
    static FrameSizes lowDelayPair (double sampleRate, double blockSeconds, double synthesisSeconds) noexcept
    {
        return rateTakes (sampleRate) ? lowDelayPair (static_cast<int> (sampleRate * blockSeconds), static_cast<int> (sampleRate * synthesisSeconds))
                                      : FrameSizes {};
    }

    /** What the framing makes of these sizes: no frames below a block of 16 samples; the interval
        within 1 .. block / 2; a synthesis frame kept only from two intervals up to below the
        block (otherwise 0, the symmetric framing); a moving frame from two intervals up to below
        the block in the symmetric framing, and in a pair up to its synthesis frame, within which
        it lies, where that is at least 3/5 of the block (otherwise 0). Shorter, its frames are
        too short for a vibrato's level: the 120/50 pair with one kept its vibrato's pitch far
        better (median 11.3 -> 5.4 c) but a 392 Hz note with 25 c swung in level beyond what it
        keeps without (90th over 10th percentile 1.45-1.6 at +-7, against under 1.35). */
    FrameSizes usable() const noexcept
    {
        if (block < 16)
            return {};
        const auto hop = interval < 1 ? 1 : (interval > block / 2 ? block / 2 : interval);
        const auto pair = synthesis >= 2 * hop && synthesis < block ? synthesis : 0;
        const auto movingKept = moving >= 2 && (pair == 0 ? moving < block / hop : moving * hop <= pair && 5 * pair >= 3 * block);
        return { block, hop, pair, movingKept ? moving : 0 };
    }

    /** Samples from an input sample to its output. */
    int latency() const noexcept { return usable().synthesis > 0 ? synthesis : usable().block; }

    bool operator== (const FrameSizes& o) const noexcept
    {
        return block == o.block && interval == o.interval && synthesis == o.synthesis && moving == o.moving;
    }
    bool operator!= (const FrameSizes& o) const noexcept { return ! (*this == o); }

private:
    static bool rateTakes (double sampleRate) noexcept { return sampleRate > 0.0 && sampleRate <= maxSampleRate; }
    static FrameSizes ofSeconds (double sampleRate, double blockSeconds, double intervalSeconds) noexcept
    {
        if (! rateTakes (sampleRate))
            return {};
        return { static_cast<int> (sampleRate * blockSeconds), static_cast<int> (sampleRate * intervalSeconds), 0 };
    }
};

/** The short-time Fourier framing around the engine: input history, analysis frames and
    overlap-add output, with a latency of exactly one block.

    Every `interval` input samples a frame of the last `block` samples is taken: x_f[i],
    i = 0 .. block-1, oldest first. It is windowed by the periodic Hann window
    w[i] = 0.5 - 0.5 cos(2 pi i / block), zero-padded to the FFT size and rotated so its centre
    (i = block/2) sits at index 0 ("zero-phase": the phases then refer to the frame's centre).
    The transformed-back frame is un-rotated, multiplied by the synthesis window
    s[i] = w[i] / (sum_j w[(i mod interval) + j interval]^2) / fftSize and added into the output
    at the same place in time, so that with no change to the spectrum sum_frames w s = 1 and the
    output is exactly the input delayed by `block` samples. */
class Framing final
{
public:
    /** synthesisSamples: the length of the synthesis frame, the latency. 0 (or blockSamples):
        the symmetric framing above. Shorter: a low-delay pair. The analysis window rises as the
        first half of a Hann window 2 (block - synthesis / 2) long and falls as the second half
        of a Hann window of the synthesis length, so its peak sits half a synthesis frame before
        the newest sample; frames are rotated about that peak; only the last synthesisSamples of
        each transformed-back frame are added into the output, under a synthesis window s with
        w s = h^2 / sum_frames h^2 (h the Hann window of the synthesis length). The analysis keeps
        the long window's frequency resolution for partials that hold; the output is complete
        synthesisSamples after the input. Its steep fall leaks, though: a partial 3 bins away
        reaches -23 dB (a Hann window of the block has a null there), enough to pull the
        frequency read at the bins between two partials half a bin or more. So the frequencies
        of a pair are read from a second frame of the same samples under the block's own Hann
        window (frequencyFrame). */
    void prepare (int channels, int blockSamples, int intervalSamples, int fftSize, int synthesisSamples = 0, int movingIntervals = 0);

    /** Samples from an input sample to its output: the block, or the synthesis frame's length. */
    int latency() const noexcept { return synthLength; }

    /** The frame sample that rotates to index 0 of a transform: the block's middle, or the
        analysis window's peak in a low-delay pair. */
    int centreSample() const noexcept { return centre; }
    void reset() noexcept;

    int block() const noexcept { return blockSize; }

    /** Input samples are limited to ±inputLimit (80 dB above full scale): far beyond any real
        signal, and small enough that no transform, power or envelope of a frame can overflow
        (an overflowed spectrum would leave non-finite phases that silence the engine for good). */
    static constexpr float inputLimit = 1.0e4f;

    /** Stores n input samples of channel c at the write position (non-finite samples become 0,
        the rest are limited to ±inputLimit); call for every channel, then advance (n). */
    void write (int c, const float* in, int n) noexcept;
    void advance (int n) noexcept;

    /** Samples taken since the stream started. */
    std::int64_t position() const noexcept { return count; }

    /** The last `block` input samples of channel c, oldest first. */
    void unroll (int c, float* frame) const noexcept;

    /** Windowed, zero-padded, zero-phase FFT input from an unrolled frame. */
    void analysisFrame (const float* frame, float* fftInput) const noexcept;

    /** A low-delay pair reads its frequencies from a frame of its own (separateFrequencies):
        the same samples under the periodic Hann window of the block, zero-phase about the
        block's middle. Rotated about its own centre, the window leaves every bin of a partial's
        lobe with one phase, so the first frame of a note read against the silence before it
        (a reading of nothing) is at least the same nothing in every bin of the lobe; rotated
        anywhere else the lobe's phases slope, and so would that first reading, leaving the bins
        of a free region out of step with each other for good. */
    bool separateFrequencies() const noexcept { return synthLength != blockSize; }
    void frequencyFrame (const float* frame, float* fftInput) const noexcept;

    /** A second, shorter frame of the same samples for partials whose frequency moves within
        the block (movingIntervals of 2 or more, below the block, and in a low-delay pair up to
        its synthesis frame; none otherwise). Its window m is centred on the block's middle (in a
        pair, the synthesis frame's) and chosen so that, synthesised through the same synthesis
        window, its frames add up to the input as the block's do: m s fftSize = h / sum_frames h,
        h the square of a Hann window `movingIntervals` intervals long (in a pair its cube, see
        prepare). So the bins of a partial taken from this frame and those of the others taken
        from the block can be mixed in one output spectrum, each part adding up across frames on
        its own. The square keeps m's side lobes low (the bins of a partial's lobe taken from it
        end where its side lobes begin). */
    bool hasMovingFrame() const noexcept { return ! movingWindow.empty(); }
    /** samplesEarly: the frame ends that many samples before the one the moving frame is for
        (at most movingUnreadSamples()); the same transform input, before the newest samples are
        in. */
    void movingFrame (const float* frame, float* fftInput, int samplesEarly = 0) const noexcept;
    /** The newest samples of a block the moving frame's window does not reach (0 without one). */
    int movingUnreadSamples() const noexcept { return movingUnread; }
    /** The moving frame's window over the block (0 outside its span); empty without one. */
    const float* movingFrameWindow() const noexcept { return movingWindow.data(); }

    /** Adds an inverse-transformed frame (fftSize values, still rotated) to channel c's output
        at the place of the frame just analysed (its last latency() samples), times gain. */
    void overlapAdd (int c, const float* fftOutput, float gain = 1.0f) noexcept;

    /** Adds to `total` the energy of an unrolled input frame under the analysis window, and to
        `kept` what of it the synthesis window keeps: sum (x w)^2 and sum (x w s)^2, over every
        other sample from `first` (0 or 1). */
    void inputEnergy (const float* frame, int first, float& total, float& kept) const noexcept;

    /** The same for an inverse-transformed frame (fftSize values, still rotated): sum y^2 over
        the whole transform, and sum (y s)^2 over the samples overlapAdd would add. */
    void outputEnergy (const float* fftOutput, int first, float& total, float& kept) const noexcept;

    /** The n output samples of channel c that belong to the n input samples just written
        (latency() samples earlier); writes the first `writable` of them, clears them all. */
    void read (int c, float* out, int n, int writable) noexcept;

    const float* analysisWindow() const noexcept { return window.data(); }
    int fftSize() const noexcept { return transformSize; }

private:
    /** Where frame sample i sits in the rotated transform. */
    std::size_t rotated (int i) const noexcept { return static_cast<std::size_t> (rotatedIndex (i, centre, transformSize)); }

    struct Channel
    {
        std::vector<float> input;  // ring of the last block samples
        std::vector<float> output; // overlap-add ring of 2 x latency() samples
    };

    std::vector<Channel> chans;
    /** Frame samples times w, zero-padded and rotated so frame sample `about` sits at index 0. */
    void windowed (const float* frame, const float* weights, int about, float* fftInput, int samplesEarly = 0) const noexcept;

    std::vector<float> window, synthesis, frequencyWindow, movingWindow;
    std::vector<float> inputTotalWeight, inputKeptWeight, outputTotalWeight, outputKeptWeight;
    int blockSize = 0, interval = 0, transformSize = 0;
    int synthLength = 0; // the synthesis frame (the latency)
    int centre = 0;      // the frame sample that rotates to index 0 (the analysis window's peak)
    int movingUnread = 0; // the newest samples the moving frame's window does not reach
    std::int64_t count = 0;
};
} // namespace vorlan
