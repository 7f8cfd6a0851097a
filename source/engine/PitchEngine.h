#pragma once

#include "engine/AttackSplit.h"
#include "engine/BinMeans.h"
#include "engine/FastMath.h"
#include "engine/Fft.h"
#include "engine/FormantEnvelope.h"
#include "engine/Framing.h"
#include "engine/MovingPartials.h"
#include "engine/OnsetGate.h"
#include "engine/PeakMap.h"
#include "engine/PhaseLocker.h"
#include "engine/SpreadGain.h"

#include <vector>

namespace vorlan
{
/** Real-time spectral pitch shifter.

    Every call to `process` takes n input samples and returns n output samples per channel; the
    output is the input transposed by the current multiplier and delayed by exactly
    `inputLatency() + outputLatency()` samples (one block), whatever the transposition.

    Frames of `blockSamples()` input samples, one every `intervalSamples()` (Framing), are
    transformed (RealFft). Each spectral peak moves to its transposed frequency carrying its
    region of bins rigidly (PeakMap), so every partial keeps its main lobe; output phases are
    locked to anchors that continue each partial from the previous frame, so partials land
    exactly on their targets, while neighbouring bins keep the input's phase steps, so attacks
    keep their place (PhaseLocker). Partials too close to resolve are scaled instead and each of
    their bins advances by its mean frequency over the last two blocks (BinMeans), so beating
    partials are not heard as one that wobbles; but where the resolved partials move (vibrato)
    and such a crowd lies on a moving harmonic series (an ensemble's voices of one note), it is
    let go and moves with its note (MovingPartials). A partial whose frequency moves within the block
    (vibrato, a glide that turns) is read instead from a shorter frame of the same samples about
    the same centre (MovingPartials, Framing::movingFrame), which sees it near where it is at the
    centre rather than smeared over its sweep. In frames that hold an attack (OnsetGate) what
    is new is locked as one piece and added from the attack on only (AttackSplit), while
    partials that were sounding before it go on undisturbed; where the attack comes out of
    quiet, the output ahead of it is held to the input's level. Stereo channels share one
    phase solution and keep their input phase differences, so the image does not smear. With
    formant compensation each bin is scaled by the spectral envelope (FormantEnvelope) at its
    new frequency over the envelope where it came from, so the formants stay where they were. A
    voice's envelope can change within a long frame (a vowel turns into a nasal in 10 ms): with a
    moving frame the envelope is also measured half an interval either side of the frame's
    centre, and each stretch of the output follows the envelope about it where that differs from
    the centre's by more than a wobble, so what sounded before the turn keeps the vowel's
    envelope and what after, the nasal's.
    Shifted frames whose energy no longer lines up in time lose level through the synthesis
    window (noise most of all); a slowly following gain gives it back (SpreadGain).

    A frame (runFrame): each channel analysed; the channels combined into one view; attacks
    sought; the moving partials' bins taken from the moving frame; the bins' means updated; the
    peaks mapped and each output bin's level and frequency set; the phases locked; each
    channel synthesised and transformed back; the level restored; overlap-added. The envelope
    and the moving frame read none of a frame's newest samples, so they are measured and
    transformed before the frame is due (half an interval, where their windows allow), in a
    block of their own: the block in which a frame falls is what a host's deadline meets.

    At a multiplier of exactly 1 (and no formant shift) the spectrum passes unchanged and the
    output is the input delayed by the latency. Non-finite input samples are taken as silence.

    Silence costs next to nothing: once every channel's input has stayed at or below
    `silenceLevel` for longer than a block plus the latency, every frame that heard the last
    sound has run and all its output has been read, so the engine clears its history (as reset()
    does, keeping where its frames fall) and skips frames until sound comes back; meanwhile the
    output is zeros, as the frames would have made it. The first sound after such silence comes
    out exactly as from an engine reset during the silence.

    Threads: `presetDefault` allocates and makes FFT plans (under a process-wide lock); it must
    not run concurrently with `process` on the same object. `process`, `setTranspose*` and
    `setFormantFactor` allocate nothing, take no lock and do no I/O. */
class PitchEngine final
{
public:
    PitchEngine() = default;

    /** The highest sample rate the presets take (768 kHz, four times 192 kHz); above it, as at
        a rate that is not a positive finite number, the engine stays unconfigured: no channels,
        no latency, silent output. */
    static constexpr double maxSampleRate = FrameSizes::maxSampleRate;

    /** Input no louder than this (-200 dBFS, far below the quietest step of 24-bit audio) counts
        as silence; so does a non-finite sample. */
    static constexpr float silenceLevel = 1.0e-10f;

    PitchEngine (const PitchEngine&) = delete;
    PitchEngine& operator= (const PitchEngine&) = delete;

    /** Configures for nChannels at sampleRate in the plug-in's framing (FrameSizes::plugIn: a
        block of 0.12 s and an interval of 0.03 s, sampleRate taken as float, each product
        truncated). Clears all history. */
    void presetDefault (int nChannels, float sampleRate);

    /** The low-latency configuration (FrameSizes::lowLatency): a block of 0.05 s (2400 samples at
        48 kHz) and an interval of 0.0125 s, so the latency is at most 50 ms at every rate. Its
        frequency resolution is 2.4 times coarser than the default's: partials less than about
        50 Hz apart are not resolved (chords in the bass lose their tuning). Clears all history. */
    void presetLowLatency (int nChannels, float sampleRate);

    /** Configures for nChannels with explicit sizes, as FrameSizes::usable makes them (a block of
        at least 16 samples, else unconfigured). A synthesis frame makes a low-delay pair
        (Framing): frames of the block are analysed, only their last synthesis samples are
        synthesised, and the latency is the synthesis frame; the envelope is measured, and attacks
        are placed, about the synthesis frame's centre; the frequencies are read, and which
        partials are resolved is judged, under the block's Hann window. Clears all history. */
    void configure (int nChannels, const FrameSizes& sizes);

    /** Clears all audio history; keeps the configuration, the settings and the frame offset. */
    void reset() noexcept;

    /** Where this instance's frames fall within the interval: the first frame after a configure
        or reset is taken intervalSamples() - frameOffset() input samples in, and one every
        interval after it. Instances that start together would otherwise all run a frame in the
        same host block; so each instance takes the next place of a process-wide count as it is
        made, and its offset is that place spread evenly over the interval (0, 1/2, 1/4, 3/4,
        1/8, ... of it: any first n instances lie about 1/n of the interval apart). The latency
        does not depend on the offset; the output does, slightly, as the frames fall on other
        samples, so whatever must come out the same every time (a test, an offline render) sets
        the offset itself. 0 when unconfigured. */
    int frameOffset() const noexcept;

    /** Fixes the frame offset at `samples` (taken modulo the interval; below 0, back to this
        instance's place in the count) from the next configure or reset on. */
    void setFrameOffset (int samples) noexcept { fixedOffset = samples; }

    int inputLatency() const noexcept  { return latency / 2; }
    int outputLatency() const noexcept { return latency - latency / 2; }

    int blockSamples() const noexcept    { return block; }
    int intervalSamples() const noexcept { return interval; }
    int channels() const noexcept        { return numChannels; }
    /** The sizes in use (all 0 when unconfigured). */
    FrameSizes frameSizes() const noexcept { return { block, interval, latency == block ? 0 : latency, framing.hasMovingFrame() ? movingIntervals : 0 }; }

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
    struct Channel
    {
        std::vector<float> frame;     // the last block input samples, oldest first
        AlignedArray<Complex> spectrum;
        std::vector<float> magnitude; // this frame's input magnitude per bin
        std::vector<float> phase;     // this frame's input phase per bin
        std::vector<float> prevPhase; // previous frame's input phase per bin
        std::vector<float> frequency; // instantaneous frequency per bin, radians per sample
        std::vector<float> frequencyPhase; // a low-delay pair: previous phase of its frequency frame
        std::vector<float> resolvedMagnitude; // a low-delay pair: magnitude of its frequency frame
        AlignedArray<float> time;     // this frame's output, transformed back, before overlap-add
        // The moving frame (Framing::movingFrame): its spectra of this frame and the two before
        // (movingNow() picks them), and its power per bin this frame.
        AlignedArray<Complex> movingSpectra[3];
        std::vector<float> movingPower;
    };

    void runFrame() noexcept;
    /** The next frame's work that its newest samples do not reach, from the samples already
        in: its envelope when it needs one, its moving frame's transforms. */
    void workAhead() noexcept;
    /** The settings ask for the envelope to be moved or held (formant compensation). */
    bool movesFormants() const noexcept { return compensate || formantFactor != 1.0f; }
    /** The settings leave the spectrum as it is (a frame passes through). */
    bool unchanged() const noexcept { return ratio == 1.0f && formantFactor == 1.0f; }
    /** What reset() clears, the frame schedule kept. */
    void clearHistory() noexcept;
    /** The index of the last sample in [from, from + n) louder than silenceLevel in any channel;
        -1 if there is none. */
    int lastSound (const float* const* inputs, int from, int n) const noexcept;
    void analyseChannel (int c) noexcept;
    void combineChannels() noexcept;
    void takeMovingPartials() noexcept;
    /** re + i im: channel c's moving transform at bin k at the end of the interval that ended
        `ago` frames back (0: the last one) times its conjugate at bin `from` at the start. */
    void movingAdvance (int c, int k, int ago, float& re, float& im, int from) const noexcept;
    /** The frequency channel channels[i]'s moving frame reads at bins[i] (against the same bin)
        over the interval that ended `ago` frames back, for i < n, into movingBatch.readings:
        against the same bin, or against from[i] where from is given. */
    void movingReadings (const int* bins, const int* channels, int n, int ago, const int* from = nullptr) noexcept;
    /** The frequency read at bin k from the phase advance over the interval: re + i im is the
        later transform times the earlier one's conjugate. */
    float readingFrom (float re, float im, float advance, int k) const noexcept
    {
        const auto deviation = fastmath::wrapPhase (fastmath::atan2 (im, re) - advance);
        return static_cast<float> (k) * fastmath::twoPi / static_cast<float> (fftSize) + deviation / static_cast<float> (interval);
    }
    void transpose() noexcept;
    /** Each output bin's region's level correction (regionGain), outside a frame that holds an
        attack. */
    void placeRegionGains() noexcept;
    void lockPhases() noexcept;
    void synthesiseChannel (int c) noexcept;
    /** Channel c's frame transformed back following the envelope as it turns across the frame. */
    void synthesiseTurning (int c) noexcept;
    void transformBack (int c) noexcept;

    int numChannels = 0, block = 0, interval = 0, fftSize = 0, bins = 0;
    int latency = 0; // the block, or the synthesis frame of a low-delay pair
    int movingIntervals = 0; // the moving frame's length in intervals
    float ratio = 1.0f;
    float formantFactor = 1.0f;
    bool compensate = false;
    int sinceFrame = 0; // samples since the last frame
    double framePlace = nextFramePlace(); // this instance's offset as a share of the interval
    int fixedOffset = -1;                 // an offset in samples set from outside, if not below 0
    int quietSamples = 0; // input samples since the last sound (counted up to the drain length)
    bool asleep = false;  // history cleared after long silence; frames skipped until sound
    int aheadAt = -1;     // samples after a frame at which the next one's early work is done
    bool envelopeReady = false; // the next frame's envelope is measured already
    bool movingReady = false;   // the next frame's moving-frame spectra are transformed already

    /** The next place in the process-wide count, spread over [0, 1) (the count's bits reversed). */
    static double nextFramePlace() noexcept;

    Framing framing;
    RealFft fft;
    AlignedArray<float> fftTime;
    PeakMap peakMap;
    PhaseLocker phases;
    FormantEnvelope formants;
    OnsetGate onsets;
    BinMeans means;
    AttackSplit attacks;
    SpreadGain spread;
    MovingPartials moving;

    std::vector<Channel> chans;
    std::vector<const float*> frames;   // each channel's frame, for the envelope, the gate and the level
    std::vector<const float*> backFrames; // each channel's transformed-back frame, for the level
    std::vector<float> binAdvance;      // expected phase advance of each bin over one interval, wrapped

    // Per-bin working data shared by all channels.
    std::vector<float> inMagnitude;     // combined input magnitude
    std::vector<float> resolvedMagnitude; // a low-delay pair: combined magnitude of the frequency frames
    std::vector<float> refPhase;        // phase of the louder channel
    std::vector<float> refFrequency;    // instantaneous frequency of the louder channel
    std::vector<float> outMagnitude;    // combined output magnitude
    std::vector<float> gain;            // formant correction per output bin
    std::vector<float> regionGain;      // level correction of the region each output bin lies in
    std::vector<float> nearPower, linePower; // placeRegionGains' working arrays
    // The envelope measured at two places besides the centre (FormantEnvelope): per output bin,
    // each place's formant correction over the centre's, less 1; each place's share of what that
    // changes per transform sample; the working arrays of the synthesis; whether this frame's
    // envelope turns (some bin's correction differs from the centre's beyond a wobble), and at
    // which place.
    std::vector<float> earlyGain, lateGain, earlyShare, lateShare;
    AlignedArray<Complex> turnSpectrum;
    AlignedArray<float> turnTime;
    bool envelopeTurns = false, placeTurns[2] {};
    int shareFrom[2] {}, shareTo[2] {}; // the transform samples where each place's share is not 0
    std::vector<float> scratchA, scratchB;
    AlignedArray<Complex> frequencySpectrum; // a low-delay pair: the frame its frequencies are read from
    std::vector<float> movingMagnitudeAll;  // combined magnitude of the moving frames
    std::vector<float> movingReadNow, movingReadBefore; // at the candidate peaks: the frequency the moving frame of the channel louder there read over the last interval and the one before
    int movingAt = 0;                       // which of the three moving spectra is this frame's
    struct MovingBatch                      // readings taken together, so their arithmetic runs wide
    {
        std::vector<int> bins, channels, from;
        std::vector<float> re, im, advance, readings;
    } movingBatch;

    bool formantActive = false;
    bool identity = true;
    int onset = -1;
    bool splitAttack = false; // this attack frame holds both new and held regions
};
} // namespace vorlan
