#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlan
{
/** Real-time spectral pitch shifter.

    Every call to `process` takes n input samples and returns n output samples per channel; the
    output is the input transposed by the current multiplier and delayed by exactly
    `inputLatency() + outputLatency()` samples, whatever the transposition.

    How it works: frames of `blockSamples()` input samples, one every `intervalSamples()`, are
    Hann-windowed and transformed (FFTW, single precision). Each spectral peak moves to its
    transposed frequency and carries the bins around it with it, so the shape of every partial's
    main lobe is kept. Output phases are integrated from the loudest bins outwards: a bin that
    continues a partial of the previous frame advances by its transposed instantaneous frequency
    (so every partial lands exactly on its target frequency), and its neighbours are locked to it
    with the input's own phase differences (so attacks keep their place in time). Stereo channels
    share one phase solution and keep their input phase differences, so the image does not smear.
    With formant compensation the spectral envelope (cepstrally smoothed log spectrum) stays where
    it was while the partials move.

    At a multiplier of exactly 1 the output is the input delayed by the latency.

    Threads: `presetDefault` allocates and makes FFT plans (under a process-wide lock); it must
    not run concurrently with `process` on the same object. `process`, `setTranspose*` and
    `setFormantFactor` allocate nothing, take no lock and do no I/O. */
class PitchEngine final
{
public:
    PitchEngine();
    ~PitchEngine();

    PitchEngine (const PitchEngine&) = delete;
    PitchEngine& operator= (const PitchEngine&) = delete;

    /** Configures for nChannels at sampleRate: a block of 0.12 s and an interval of 0.03 s
        (sampleRate taken as float, each product truncated). Clears all history. */
    void presetDefault (int nChannels, float sampleRate);

    /** Same as presetDefault with explicit sizes (blockSamples >= 16, 1 <= interval <= block / 2). */
    void configure (int nChannels, int blockSamples, int intervalSamples);

    /** Clears all audio history; keeps the configuration and the settings. */
    void reset() noexcept;

    int inputLatency() const noexcept  { return block / 2; }
    int outputLatency() const noexcept { return block - block / 2; }

    int blockSamples() const noexcept    { return block; }
    int intervalSamples() const noexcept { return interval; }
    int channels() const noexcept        { return numChannels; }

    /** Frequency multiplier 2^(semitones / 12): the division in single precision, the power in
        double precision, stored as float. */
    void setTransposeSemitones (float semitones) noexcept;
    void setTransposeFactor (float multiplier) noexcept;
    float transposeFactor() const noexcept { return ratio; }

    /** factor moves the spectral envelope (1 = not at all); with compensatePitch the envelope
        does not follow the transposition, so formants stay where they were. */
    void setFormantFactor (float factor, bool compensatePitch) noexcept;

    /** Reads inputSamples from each of channels() input pointers and writes outputSamples to each
        output pointer. This is a pitch shifter: the two counts are expected to be equal; if the
        output count is larger the extra samples are zero, if it is smaller the extra input is
        still consumed. Inputs and outputs may not alias. */
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

private:
    struct Channel;
    void release() noexcept;
    void runFrame() noexcept;
    void analyseChannel (int c) noexcept;
    void computeEnvelope() noexcept;
    void mapBins() noexcept;
    int findOnset() const noexcept;
    float inputMagnitudeAt (int start, int i) const noexcept;
    void gateBeforeOnset (int c) noexcept;
    void integratePhases() noexcept;
    void synthesiseChannel (int c) noexcept;

    int numChannels = 0;
    int block = 0;
    int interval = 0;
    int fftSize = 0; // smallest even 2^a 3^b 5^c >= block: FFTW runs such sizes without allocating
    int bins = 0;
    int ringSize = 0;

    float ratio = 1.0f;
    float formantFactor = 1.0f;
    bool compensate = false;
    bool formantActive = false;

    std::int64_t inputCount = 0; // samples consumed since reset
    int sinceFrame = 0;          // samples since the last frame

    // FFTW plans and aligned work buffers (opaque here so the header needs no FFTW).
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    float* frame = nullptr;          // time-domain frame, fftSize samples
    void* envelopeForwardPlan = nullptr;
    void* envelopeInversePlan = nullptr;
    int envelopeSize = 0;            // fftSize / 2: the envelope's FFT size
    std::vector<float> envelopeWindow; // Hann, half the block
    std::vector<float> envelopePower;  // summed channel power of the short window, envelopeBins values
    int envelopeBins = 0;
    float* cepstrum = nullptr;       // envelopeSize values: symmetric log spectrum, then smoothed
    float (*cepstrumSpectrum)[2] = nullptr; // envelopeBins values
    std::vector<float> logMagnitude; // floored natural-log magnitude of the short window
    std::vector<float> coarseEnvelope; // the fit, on the short window's bins

    std::vector<float> analysisWindow;  // Hann
    std::vector<float> synthesisWindow; // Hann divided by the overlap sum, so overlap-add is exact
    std::vector<float> lifter;          // cepstral lifter (with the inverse FFT's scale), envelopeBins values

    std::vector<Channel> chans;

    // Per-bin working data shared by all channels.
    std::vector<float> scratchA, scratchB; // work space for one channel at a time
    std::vector<float> inMagnitude;     // combined input magnitude per input bin
    std::vector<float> refPhase;        // phase of the louder channel per input bin
    std::vector<float> refFrequency;    // instantaneous frequency (radians/sample) of that channel
    std::vector<float> refDelta;        // phase step from each input bin to the next (local group delay)
    std::vector<float> envelope;        // smoothed natural-log magnitude per input bin
    std::vector<float> binAdvance;      // expected phase advance of each bin over one interval, wrapped
    std::vector<float> source;          // fractional input bin feeding each output bin (< 0: none)
    std::vector<int> sourceBin;         // nearest input bin to source
    std::vector<float> gain;            // formant correction per output bin
    std::vector<float> outMagnitude;    // combined output magnitude, this frame
    std::vector<float> prevOutMagnitude;
    std::vector<float> outFrequency;    // transposed instantaneous frequency, this frame
    std::vector<float> prevOutFrequency;
    std::vector<float> outPhase;        // integrated output phase, this frame
    std::vector<float> prevOutPhase;
    std::vector<int> peaks;
    std::vector<int> valleysBelow;      // lower boundary of each peak's region (input bins)
    std::vector<int> valleysAbove;      // upper boundary of each peak's region (input bins)
    std::vector<float> peakFrequency;   // exact frequency of each peak, in input bins
    // Output regions of this frame (one per input peak): bins [start, end], locked to `anchor`.
    std::vector<int> regionStart, regionEnd, regionAnchor;
    std::vector<float> regionPeak; // transposed peak frequency, in output bins
    int numRegions = 0;
    bool onsetFrame = false;
    int onsetSample = -1; // where in this frame an attack starts (-1: none)
    static constexpr int onsetSegments = 32;
    std::vector<float> segmentGain = std::vector<float> (onsetSegments + 1, 1.0f);
};
} // namespace vorlan
