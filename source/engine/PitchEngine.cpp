#include "engine/PitchEngine.h"

#include "engine/FastMath.h"
#include "engine/FftPlanLock.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorlan
{
namespace
{

// Bins quieter than this, relative to the loudest bin of their frame, take no part in the
// phase integration (their phase cannot be heard).
constexpr float phaseFloor = 1.0e-5f;

// Formant correction never boosts or cuts a bin by more than 60 dB.
constexpr float maxEnvelopeLogGain = 6.9077553f;

// A segment this many times more energetic than every one before it in the frame starts an attack.
constexpr float onsetRise = 5.0f;

using fastmath::wrapPhase;
using fastmath::twoPi;

// Rounds of the envelope's upward fit (each is one forward and one inverse FFT): the second round
// lifts the smoothed log spectrum onto the partials' peaks; more rounds chase single peaks.
constexpr int envelopeIterations = 2;

// The envelope is measured on a window half as long as the frame (60 ms), centred on it, so it
// follows formants moving within the frame; its FFT is half the frame's.
constexpr int envelopeWindowDivisor = 2;

inline fftwf_plan asPlan (void* p) noexcept { return static_cast<fftwf_plan> (p); }

/** Smallest multiple of 16 >= n with no prime factor above 5 (the envelope works on a quarter
    of it, which must be even too). */
int fastFftSize (int n) noexcept
{
    for (auto m = (n + 15) / 16 * 16;; m += 16)
    {
        auto r = m;
        for (const auto p : { 2, 3, 5 })
            while (r % p == 0)
                r /= p;
        if (r == 1)
            return m;
    }
}
} // namespace

struct PitchEngine::Channel
{
    std::vector<float> input;     // ring of the last `block` input samples
    std::vector<float> output;    // overlap-add accumulator, a ring of 2 × block samples
    std::vector<float> magnitude; // this frame's input magnitude per bin
    std::vector<float> phase;     // this frame's input phase per bin
    std::vector<float> prevPhase; // previous frame's input phase per bin
    std::vector<float> frequency; // instantaneous frequency per bin, radians per sample
    fftwf_complex* spectrum = nullptr;
};

PitchEngine::PitchEngine() = default;

PitchEngine::~PitchEngine()
{
    release();
}

void PitchEngine::release() noexcept
{
    {
        const std::lock_guard<std::mutex> lock (fftPlanLock());
        if (forwardPlan != nullptr)  fftwf_destroy_plan (asPlan (forwardPlan));
        if (inversePlan != nullptr)  fftwf_destroy_plan (asPlan (inversePlan));
        if (envelopeForwardPlan != nullptr) fftwf_destroy_plan (asPlan (envelopeForwardPlan));
        if (envelopeInversePlan != nullptr) fftwf_destroy_plan (asPlan (envelopeInversePlan));
    }
    forwardPlan = inversePlan = envelopeForwardPlan = envelopeInversePlan = nullptr;

    for (auto& c : chans)
        fftwf_free (c.spectrum);
    chans.clear();

    fftwf_free (frame);
    fftwf_free (cepstrum);
    fftwf_free (cepstrumSpectrum);
    frame = cepstrum = nullptr;
    cepstrumSpectrum = nullptr;

    numChannels = block = interval = fftSize = bins = 0;
}

void PitchEngine::presetDefault (int nChannels, float sampleRate)
{
    const auto rate = static_cast<double> (sampleRate);
    configure (nChannels, static_cast<int> (rate * 0.12), static_cast<int> (rate * 0.03));
}

void PitchEngine::configure (int nChannels, int blockSamples, int intervalSamples)
{
    release();

    if (nChannels <= 0 || blockSamples < 16)
        return;

    numChannels = nChannels;
    block = blockSamples;
    interval = std::clamp (intervalSamples, 1, block / 2);
    fftSize = fastFftSize (block);
    bins = fftSize / 2 + 1;

    const auto n = static_cast<std::size_t> (block);
    const auto m = static_cast<std::size_t> (fftSize);
    const auto nb = static_cast<std::size_t> (bins);

    frame = fftwf_alloc_real (m);
    envelopeSize = fftSize / 2;
    envelopeBins = envelopeSize / 2 + 1;
    cepstrum = fftwf_alloc_real (static_cast<std::size_t> (envelopeSize));
    cepstrumSpectrum = fftwf_alloc_complex (static_cast<std::size_t> (envelopeBins));
    std::fill (frame, frame + m, 0.0f);
    logMagnitude.assign (static_cast<std::size_t> (envelopeBins), 0.0f);
    coarseEnvelope.assign (static_cast<std::size_t> (envelopeBins), 0.0f);

    chans.resize (static_cast<std::size_t> (numChannels));
    for (auto& c : chans)
    {
        c.input.assign (n, 0.0f);
        c.output.assign (2 * n, 0.0f);
        c.magnitude.assign (nb, 0.0f);
        c.phase.assign (nb, 0.0f);
        c.prevPhase.assign (nb, 0.0f);
        c.frequency.assign (nb, 0.0f);
        c.spectrum = fftwf_alloc_complex (nb);
    }

    {
        const std::lock_guard<std::mutex> lock (fftPlanLock());
        forwardPlan = fftwf_plan_dft_r2c_1d (fftSize, frame, chans[0].spectrum, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (fftSize, chans[0].spectrum, frame, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        envelopeForwardPlan = fftwf_plan_dft_r2c_1d (envelopeSize, cepstrum, cepstrumSpectrum, FFTW_ESTIMATE);
        envelopeInversePlan = fftwf_plan_dft_c2r_1d (envelopeSize, cepstrumSpectrum, cepstrum, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    // Periodic Hann analysis window; the synthesis window is the same shape divided by the sum
    // of squared windows that overlap each sample, so analysis × synthesis adds up to exactly 1.
    analysisWindow.resize (n);
    for (std::size_t i = 0; i < n; ++i)
        analysisWindow[i] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * static_cast<double> (i) / static_cast<double> (block)));

    std::vector<double> overlap (static_cast<std::size_t> (interval), 0.0);
    for (std::size_t i = 0; i < n; ++i)
        overlap[i % static_cast<std::size_t> (interval)] += static_cast<double> (analysisWindow[i]) * static_cast<double> (analysisWindow[i]);

    synthesisWindow.resize (n);
    for (std::size_t i = 0; i < n; ++i)
        synthesisWindow[i] = static_cast<float> (static_cast<double> (analysisWindow[i]) / overlap[i % static_cast<std::size_t> (interval)] / static_cast<double> (fftSize));

    // Envelope window: Hann, half the block.
    envelopeWindow.resize (static_cast<std::size_t> (std::max (2, block / envelopeWindowDivisor)));
    for (std::size_t i = 0; i < envelopeWindow.size(); ++i)
        envelopeWindow[i] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * static_cast<double> (i) / static_cast<double> (envelopeWindow.size())));
    envelopePower.assign (static_cast<std::size_t> (envelopeBins), 0.0f);

    // Cepstral lifter: keeps quefrencies below 2 ms, fades out by 3 ms (block is 0.12 s), which
    // smooths away the harmonics of voices up to about 330 Hz (higher ones are bridged by the
    // upward fit) and keeps their formants. The quefrency axis is in samples at any FFT size.
    lifter.resize (static_cast<std::size_t> (envelopeBins));
    const auto q1 = static_cast<double> (block) / 60.0;
    const auto q2 = static_cast<double> (block) / 40.0;
    const auto inverseScale = 1.0 / static_cast<double> (envelopeSize);
    for (std::size_t q = 0; q < lifter.size(); ++q)
    {
        const auto qd = static_cast<double> (q);
        double l = 0.0;
        if (qd <= q1)
            l = 1.0;
        else if (qd < q2)
            l = 0.5 + 0.5 * std::cos (3.14159265358979323846 * (qd - q1) / (q2 - q1));
        lifter[q] = static_cast<float> (l * inverseScale);
    }

    binAdvance.resize (nb);
    for (std::size_t k = 0; k < nb; ++k)
    {
        const auto advance = 2.0 * 3.14159265358979323846 * static_cast<double> (k) * interval / fftSize;
        binAdvance[k] = static_cast<float> (std::remainder (advance, 2.0 * 3.14159265358979323846));
    }

    scratchA.assign (std::max (n, nb), 0.0f);
    scratchB.assign (std::max (n, nb), 0.0f);
    inMagnitude.assign (nb, 0.0f);
    refPhase.assign (nb, 0.0f);
    refFrequency.assign (nb, 0.0f);
    refDelta.assign (nb, 0.0f);
    envelope.assign (nb, 0.0f);
    source.assign (nb, 0.0f);
    sourceBin.assign (nb, 0);
    gain.assign (nb, 1.0f);
    outMagnitude.assign (nb, 0.0f);
    prevOutMagnitude.assign (nb, 0.0f);
    outFrequency.assign (nb, 0.0f);
    prevOutFrequency.assign (nb, 0.0f);
    outPhase.assign (nb, 0.0f);
    prevOutPhase.assign (nb, 0.0f);
    peaks.assign (nb, 0);
    valleysBelow.assign (nb, 0);
    valleysAbove.assign (nb, 0);
    peakFrequency.assign (nb, 0.0f);
    regionStart.assign (nb, 0);
    regionEnd.assign (nb, 0);
    regionAnchor.assign (nb, 0);
    regionPeak.assign (nb, 0.0f);
    numRegions = 0;

    reset();
}

void PitchEngine::reset() noexcept
{
    for (auto& c : chans)
    {
        std::fill (c.input.begin(), c.input.end(), 0.0f);
        std::fill (c.output.begin(), c.output.end(), 0.0f);
        std::fill (c.prevPhase.begin(), c.prevPhase.end(), 0.0f);
    }
    std::fill (prevOutMagnitude.begin(), prevOutMagnitude.end(), 0.0f);
    std::fill (prevOutFrequency.begin(), prevOutFrequency.end(), 0.0f);
    std::fill (prevOutPhase.begin(), prevOutPhase.end(), 0.0f);
    inputCount = 0;
    sinceFrame = 0;
}

void PitchEngine::setTransposeSemitones (float semitones) noexcept
{
    setTransposeFactor (static_cast<float> (std::pow (2.0, static_cast<double> (semitones / 12.0f))));
}

void PitchEngine::setTransposeFactor (float multiplier) noexcept
{
    // Four octaves either way is far beyond any use; anything else (or non-finite) is ignored.
    if (std::isfinite (multiplier) && multiplier >= 1.0f / 16.0f && multiplier <= 16.0f)
        ratio = multiplier;
}

void PitchEngine::setFormantFactor (float factor, bool compensatePitch) noexcept
{
    if (std::isfinite (factor) && factor > 0.0f)
        formantFactor = factor;
    compensate = compensatePitch;
}

void PitchEngine::process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    if (numChannels == 0)
        return;

    inputSamples = std::max (inputSamples, 0);
    outputSamples = std::max (outputSamples, 0);

    const auto ringOut = 2 * block;
    auto done = 0;

    while (done < inputSamples)
    {
        const auto chunk = std::min (inputSamples - done, interval - sinceFrame);
        const auto writePos = static_cast<int> (inputCount % block);

        for (auto c = 0; c < numChannels; ++c)
        {
            auto& ch = chans[static_cast<std::size_t> (c)];
            // Non-finite samples enter as silence, so they cannot poison a block of history.
            auto pos = writePos;
            for (auto i = 0; i < chunk; ++i)
            {
                const auto x = inputs[c][done + i];
                ch.input[static_cast<std::size_t> (pos)] = std::isfinite (x) ? x : 0.0f;
                if (++pos == block)
                    pos = 0;
            }
        }

        const auto chunkStart = inputCount;
        inputCount += chunk;
        sinceFrame += chunk;

        if (sinceFrame == interval)
        {
            runFrame();
            sinceFrame = 0;
        }

        // Output lags the input by exactly `block` samples (inputLatency + outputLatency).
        const auto readStart = static_cast<int> ((chunkStart + block) % ringOut);
        const auto writable = std::clamp (outputSamples - done, 0, chunk);
        for (auto c = 0; c < numChannels; ++c)
        {
            auto& acc = chans[static_cast<std::size_t> (c)].output;
            auto* out = outputs[c] + done;
            auto pos = readStart;
            for (auto i = 0; i < chunk; ++i)
            {
                if (i < writable)
                    out[i] = acc[static_cast<std::size_t> (pos)];
                acc[static_cast<std::size_t> (pos)] = 0.0f;
                if (++pos == ringOut)
                    pos = 0;
            }
        }

        done += chunk;
    }

    if (outputSamples > inputSamples)
        for (auto c = 0; c < numChannels; ++c)
            std::fill (outputs[c] + inputSamples, outputs[c] + outputSamples, 0.0f);
}

void PitchEngine::analyseChannel (int c) noexcept
{
    auto& ch = chans[static_cast<std::size_t> (c)];
    const auto half = block / 2;
    const auto start = static_cast<int> (inputCount % block); // ring position of the oldest sample

    // Windowed frame, zero-padded to the FFT size and rotated so the window's centre sits at
    // index 0 (zero-phase analysis): the phases then refer to the frame's centre and the bins of
    // one partial's main lobe agree.
    // (The ring is unrolled into `scratch` first, so every loop here runs over contiguous memory.)
    const auto* ring = ch.input.data();
    auto* linear = scratchA.data();
    const auto* window = analysisWindow.data();
    const auto firstPart = block - start;
    for (auto i = 0; i < firstPart; ++i)
        linear[i] = ring[start + i] * window[i];
    for (auto i = firstPart; i < block; ++i)
        linear[i] = ring[i - firstPart] * window[i];

    std::fill (frame + (block - half), frame + (fftSize - half), 0.0f);
    for (auto i = 0; i < half; ++i)
        frame[fftSize - half + i] = linear[i];
    for (auto i = half; i < block; ++i)
        frame[i - half] = linear[i];

    fftwf_execute_dft_r2c (asPlan (forwardPlan), frame, ch.spectrum);

    const auto invInterval = 1.0f / static_cast<float> (interval);
    const auto binWidth = twoPi / static_cast<float> (fftSize);
    const auto* __restrict spectrum = &ch.spectrum[0][0];
    auto* __restrict magnitude = ch.magnitude.data();
    auto* __restrict phase = ch.phase.data();
    auto* __restrict previous = ch.prevPhase.data();
    auto* __restrict frequency = ch.frequency.data();
    const auto* __restrict advance = binAdvance.data();
    for (auto k = 0; k < bins; ++k)
    {
        const auto re = spectrum[2 * k];
        const auto im = spectrum[2 * k + 1];
        const auto ph = fastmath::atan2 (im, re);
        magnitude[k] = std::sqrt (re * re + im * im);
        phase[k] = ph;
        const auto deviation = wrapPhase (ph - previous[k] - advance[k]);
        frequency[k] = static_cast<float> (k) * binWidth + deviation * invInterval;
        previous[k] = ph;
    }
}

void PitchEngine::runFrame() noexcept
{
    for (auto c = 0; c < numChannels; ++c)
        analyseChannel (c);

    // One view of all channels: combined magnitude, and per bin the phase and frequency of the
    // louder channel. Phases are solved once on this view and shared by every channel.
    for (std::size_t k = 0; k < static_cast<std::size_t> (bins); ++k)
    {
        auto energy = 0.0f;
        auto loudest = 0;
        auto loudestMagnitude = -1.0f;
        for (auto c = 0; c < numChannels; ++c)
        {
            const auto m = chans[static_cast<std::size_t> (c)].magnitude[k];
            energy += m * m;
            if (m > loudestMagnitude)
            {
                loudestMagnitude = m;
                loudest = c;
            }
        }
        inMagnitude[k] = std::sqrt (energy);
        refPhase[k] = chans[static_cast<std::size_t> (loudest)].phase[k];
        refFrequency[k] = chans[static_cast<std::size_t> (loudest)].frequency[k];
    }

    formantActive = compensate || formantFactor != 1.0f;
    const auto identity = ratio == 1.0f && formantFactor == 1.0f;

    if (identity)
    {
        // No transposition: the spectrum passes unchanged, so the output is the delayed input.
        std::copy (inMagnitude.begin(), inMagnitude.end(), outMagnitude.begin());
        std::copy (refPhase.begin(), refPhase.end(), outPhase.begin());
        for (std::size_t k = 0; k < static_cast<std::size_t> (bins); ++k)
            outFrequency[k] = refFrequency[k];
    }
    else
    {
        onsetSample = findOnset();
        onsetFrame = onsetSample > 0;
        if (formantActive)
            computeEnvelope();
        mapBins();
        integratePhases();
    }

    const auto half = block / 2;
    const auto frameStart = static_cast<int> ((inputCount - block) % (2 * block) + 2 * block) % (2 * block);

    for (auto c = 0; c < numChannels; ++c)
    {
        if (! identity)
            synthesiseChannel (c);

        auto& ch = chans[static_cast<std::size_t> (c)];
        fftwf_execute_dft_c2r (asPlan (inversePlan), ch.spectrum, frame);
        if (! identity && onsetFrame)
            gateBeforeOnset (c);

        // Undo the zero-phase rotation while adding into the output ring.
        auto& acc = ch.output;
        const auto ringOut = 2 * block;
        auto pos = frameStart;
        for (auto i = 0; i < block; ++i)
        {
            auto j = i - half;
            if (j < 0)
                j += fftSize;
            acc[static_cast<std::size_t> (pos)] += frame[j] * synthesisWindow[static_cast<std::size_t> (i)];
            if (++pos == ringOut)
                pos = 0;
        }
    }

    std::swap (prevOutMagnitude, outMagnitude);
    std::swap (prevOutPhase, outPhase);
    std::swap (prevOutFrequency, outFrequency);
}

void PitchEngine::computeEnvelope() noexcept
{
    // Spectral envelope: an upward fit of the cepstrally smoothed log spectrum, which passes
    // through the partials' peaks rather than the gaps between them. Each round smooths the
    // larger of the log spectrum and the previous fit. The spectrum is taken over the middle
    // half of the frame (channels' powers summed), and the fit is interpolated to every bin.
    const auto length = static_cast<int> (envelopeWindow.size());
    const auto half = length / 2;
    const auto frameStart = static_cast<int> (inputCount % block);
    const auto first = block / 2 - half; // the short window's first sample within the frame

    std::fill (envelopePower.begin(), envelopePower.end(), 0.0f);
    for (const auto& ch : chans)
    {
        std::fill (cepstrum, cepstrum + envelopeSize, 0.0f);
        for (auto i = 0; i < length; ++i)
        {
            auto pos = frameStart + first + i;
            while (pos >= block)
                pos -= block;
            auto j = i - half;
            if (j < 0)
                j += envelopeSize;
            cepstrum[j] = ch.input[static_cast<std::size_t> (pos)] * envelopeWindow[static_cast<std::size_t> (i)];
        }
        fftwf_execute_dft_r2c (asPlan (envelopeForwardPlan), cepstrum, cepstrumSpectrum);
        for (auto j = 0; j < envelopeBins; ++j)
            envelopePower[static_cast<std::size_t> (j)] += cepstrumSpectrum[j][0] * cepstrumSpectrum[j][0] + cepstrumSpectrum[j][1] * cepstrumSpectrum[j][1];
    }

    auto loudest = 0.0f;
    for (const auto p : envelopePower)
        loudest = std::max (loudest, p);
    const auto floorLevel = std::max (loudest * 1.0e-10f, 1.0e-30f);
    for (auto j = 0; j < envelopeBins; ++j)
        logMagnitude[static_cast<std::size_t> (j)] = 0.5f * std::log (envelopePower[static_cast<std::size_t> (j)] + floorLevel);
    std::copy (logMagnitude.begin(), logMagnitude.end(), coarseEnvelope.begin());

    for (auto round = 0; round < envelopeIterations; ++round)
    {
        for (auto j = 0; j < envelopeBins; ++j)
        {
            const auto v = std::max (logMagnitude[static_cast<std::size_t> (j)], coarseEnvelope[static_cast<std::size_t> (j)]);
            cepstrum[j] = v;
            if (j > 0 && j < envelopeSize - j)
                cepstrum[envelopeSize - j] = v;
        }

        fftwf_execute_dft_r2c (asPlan (envelopeForwardPlan), cepstrum, cepstrumSpectrum);
        for (auto q = 0; q < envelopeBins; ++q)
        {
            cepstrumSpectrum[q][0] *= lifter[static_cast<std::size_t> (q)];
            cepstrumSpectrum[q][1] = 0.0f;
        }
        fftwf_execute_dft_c2r (asPlan (envelopeInversePlan), cepstrumSpectrum, cepstrum);

        for (auto j = 0; j < envelopeBins; ++j)
            coarseEnvelope[static_cast<std::size_t> (j)] = cepstrum[j];
    }

    // Envelope bins are twice as wide as the frame's.
    for (auto k = 0; k < bins; ++k)
    {
        const auto position = static_cast<float> (k) * 0.5f;
        const auto j = std::min (static_cast<int> (position), envelopeBins - 2);
        const auto t = position - static_cast<float> (j);
        envelope[static_cast<std::size_t> (k)] = coarseEnvelope[static_cast<std::size_t> (j)] * (1.0f - t) + coarseEnvelope[static_cast<std::size_t> (j + 1)] * t;
    }
}

void PitchEngine::mapBins() noexcept
{
    const auto nb = bins;
    auto loudest = 0.0f;
    for (auto k = 0; k < nb; ++k)
        loudest = std::max (loudest, inMagnitude[static_cast<std::size_t> (k)]);
    const auto threshold = loudest * phaseFloor;

    // Peaks of the input, each with its exact frequency (from the phase advance) in bins.
    auto numPeaks = 0;
    const auto binsPerRadian = static_cast<float> (fftSize) / twoPi;
    // The end bins count as peaks when they are local maxima (DC stays at DC).
    for (auto k = 0; k < nb; ++k)
    {
        const auto m = inMagnitude[static_cast<std::size_t> (k)];
        const auto below = k > 0 ? inMagnitude[static_cast<std::size_t> (k - 1)] : -1.0f;
        const auto above = k + 1 < nb ? inMagnitude[static_cast<std::size_t> (k + 1)] : -1.0f;
        if (m > threshold && m > below && m >= above)
        {
            auto exact = refFrequency[static_cast<std::size_t> (k)] * binsPerRadian;
            if (! (std::abs (exact - static_cast<float> (k)) <= 1.0f))
                exact = static_cast<float> (k);
            peaks[static_cast<std::size_t> (numPeaks)] = k;
            peakFrequency[static_cast<std::size_t> (numPeaks)] = exact;
            ++numPeaks;
        }
    }

    const auto lastBin = static_cast<float> (nb - 1);
    numRegions = 0;

    if (numPeaks == 0)
    {
        for (auto b = 0; b < nb; ++b)
        {
            const auto src = static_cast<float> (b) / ratio;
            source[static_cast<std::size_t> (b)] = src <= lastBin ? src : -1.0f;
        }
    }
    else
    {
        // Each peak owns the input bins up to the quietest bin between it and its neighbours.
        for (auto i = 0; i < numPeaks; ++i)
        {
            const auto ui = static_cast<std::size_t> (i);
            valleysBelow[ui] = i == 0 ? 0 : valleysAbove[ui - 1];
            if (i + 1 == numPeaks)
            {
                valleysAbove[ui] = nb - 1;
            }
            else
            {
                auto lowest = peaks[ui];
                for (auto k = peaks[ui] + 1; k < peaks[ui + 1]; ++k)
                    if (inMagnitude[static_cast<std::size_t> (k)] < inMagnitude[static_cast<std::size_t> (lowest)])
                        lowest = k;
                valleysAbove[ui] = lowest;
            }
        }

        // Output bin b belongs to the peak whose transposed region holds it; it reads the input
        // at b minus that peak's shift, so the peak's whole lobe moves rigidly.
        auto region = 0;
        auto regionIndex = -1;
        for (auto b = 0; b < nb; ++b)
        {
            const auto fb = static_cast<float> (b);
            while (region < numPeaks && fb > static_cast<float> (valleysAbove[static_cast<std::size_t> (region)]) * ratio)
                ++region;

            if (region >= numPeaks)
            {
                source[static_cast<std::size_t> (b)] = -1.0f;
                continue;
            }

            const auto ur = static_cast<std::size_t> (region);
            const auto shift = peakFrequency[ur] * (ratio - 1.0f);
            const auto src = std::clamp (fb - shift, static_cast<float> (valleysBelow[ur]), static_cast<float> (valleysAbove[ur]));
            source[static_cast<std::size_t> (b)] = src;

            // Output regions in order; each anchored at the bin nearest its transposed peak.
            if (numRegions == 0 || regionIndex != region)
            {
                regionIndex = region;
                regionStart[static_cast<std::size_t> (numRegions)] = b;
                regionPeak[static_cast<std::size_t> (numRegions)] = peakFrequency[ur] * ratio;
                ++numRegions;
            }
            regionEnd[static_cast<std::size_t> (numRegions - 1)] = b;
        }

        for (auto r = 0; r < numRegions; ++r)
        {
            const auto ur = static_cast<std::size_t> (r);
            const auto nearest = static_cast<int> (std::lround (regionPeak[ur]));
            regionAnchor[ur] = std::clamp (nearest, regionStart[ur], regionEnd[ur]);
        }
    }

    const auto invF = formantActive ? 1.0f / (formantFactor * (compensate ? 1.0f : ratio)) : 0.0f;

    for (auto b = 0; b < nb; ++b)
    {
        const auto ub = static_cast<std::size_t> (b);
        const auto src = source[ub];
        if (src < 0.0f)
        {
            sourceBin[ub] = 0;
            outMagnitude[ub] = 0.0f;
            outFrequency[ub] = 0.0f;
            gain[ub] = 0.0f;
            continue;
        }

        const auto k0 = std::min (static_cast<int> (src), nb - 2);
        const auto frac = src - static_cast<float> (k0);
        const auto uk = static_cast<std::size_t> (k0);
        const auto nearest = frac < 0.5f ? k0 : k0 + 1;
        sourceBin[ub] = nearest;

        auto g = 1.0f;
        if (formantActive)
        {
            const auto wanted = std::min (static_cast<float> (b) * invF, lastBin);
            const auto w0 = std::min (static_cast<int> (wanted), nb - 2);
            const auto wf = wanted - static_cast<float> (w0);
            const auto target = envelope[static_cast<std::size_t> (w0)] * (1.0f - wf) + envelope[static_cast<std::size_t> (w0 + 1)] * wf;
            const auto natural = envelope[uk] * (1.0f - frac) + envelope[uk + 1] * frac;
            g = std::exp (std::clamp (target - natural, -maxEnvelopeLogGain, maxEnvelopeLogGain));
        }
        gain[ub] = g;

        outMagnitude[ub] = (inMagnitude[uk] * (1.0f - frac) + inMagnitude[uk + 1] * frac) * g;
        outFrequency[ub] = refFrequency[static_cast<std::size_t> (nearest)] * ratio;
    }
}

int PitchEngine::findOnset() const noexcept
{
    // The frame's input in short segments, oldest first: an attack is a segment more than
    // `onsetRise` times as energetic as every segment before it. Returns its first sample, or -1.
    const auto segments = onsetSegments;
    const auto length = block / segments;
    const auto start = static_cast<int> (inputCount % block);

    auto loudestBefore = 0.0f;
    for (auto s = 0; s < segments; ++s)
    {
        auto energy = 0.0f;
        for (const auto& ch : chans)
        {
            auto pos = start + s * length;
            if (pos >= block)
                pos -= block;
            for (auto i = 0; i < length; ++i)
            {
                const auto v = ch.input[static_cast<std::size_t> (pos)];
                energy += v * v;
                if (++pos == block)
                    pos = 0;
            }
        }
        if (s > 0 && energy > onsetRise * loudestBefore && energy > 1.0e-8f * static_cast<float> (length))
        {
            // Within that segment, the attack starts at the first sample above a tenth of the
            // segment's peak.
            auto peak = 0.0f;
            for (auto i = s * length; i < (s + 1) * length; ++i)
                peak = std::max (peak, inputMagnitudeAt (start, i));
            auto i = s * length;
            while (i < (s + 1) * length - 1 && inputMagnitudeAt (start, i) < 0.1f * peak)
                ++i;
            return i;
        }
        loudestBefore = std::max (loudestBefore, energy);
    }
    return -1;
}

float PitchEngine::inputMagnitudeAt (int start, int i) const noexcept
{
    auto pos = start + i;
    if (pos >= block)
        pos -= block;
    auto m = 0.0f;
    for (const auto& ch : chans)
        m = std::max (m, std::abs (ch.input[static_cast<std::size_t> (pos)]));
    return m;
}

void PitchEngine::gateBeforeOnset (int c) noexcept
{
    // Moving the partials of a frame that holds an attack spreads some of the attack over the
    // whole window, ahead of where it starts (pre-echo). The input was quiet there: segment by
    // segment, the output before the attack is brought down to the input's level (never
    // raised), with short ramps between segments and back to 1 at the attack.
    const auto& ch = chans[static_cast<std::size_t> (c)];
    const auto half = block / 2;
    const auto length = block / onsetSegments;
    const auto ramp = std::max (1, length / 4);
    const auto attackRamp = std::max (1, length / 32);
    const auto segments = (onsetSample + length - 1) / length;
    const auto start = static_cast<int> (inputCount % block);
    const auto scale = 1.0f / static_cast<float> (fftSize);

    const auto frameIndex = [&] (int i) { return i < half ? i - half + fftSize : i - half; };

    for (auto s = 0; s < segments; ++s)
    {
        auto inputEnergy = 0.0f, outputEnergy = 0.0f;
        for (auto i = s * length; i < std::min ((s + 1) * length, onsetSample); ++i)
        {
            auto pos = start + i;
            if (pos >= block)
                pos -= block;
            const auto x = ch.input[static_cast<std::size_t> (pos)] * analysisWindow[static_cast<std::size_t> (i)];
            const auto y = frame[frameIndex (i)] * scale;
            inputEnergy += x * x;
            outputEnergy += y * y;
        }
        segmentGain[static_cast<std::size_t> (s)] = outputEnergy > inputEnergy ? std::sqrt ((inputEnergy + 1.0e-30f) / outputEnergy) : 1.0f;
    }

    for (auto i = 0; i < onsetSample; ++i)
    {
        const auto s = i / length;
        auto g = segmentGain[static_cast<std::size_t> (s)];
        const auto last = (s + 1) * length >= onsetSample;
        const auto toEnd = std::min ((s + 1) * length, onsetSample) - i; // samples left in this segment
        const auto r = last ? attackRamp : ramp; // the attack itself is sharp: open just before it
        if (toEnd <= r)
        {
            const auto next = last ? 1.0f : segmentGain[static_cast<std::size_t> (s + 1)];
            const auto t = static_cast<float> (r - toEnd + 1) / static_cast<float> (r + 1);
            g += (next - g) * t;
        }
        frame[frameIndex (i)] *= g;
    }
}

void PitchEngine::integratePhases() noexcept
{
    const auto nb = bins;

    // The phase step between neighbouring input bins says where in the frame their energy sits;
    // output bins step by the same amount, so attacks keep their place in time.
    for (auto k = 0; k + 1 < nb; ++k)
        refDelta[static_cast<std::size_t> (k)] = wrapPhase (refPhase[static_cast<std::size_t> (k + 1)] - refPhase[static_cast<std::size_t> (k)]);
    refDelta[static_cast<std::size_t> (nb - 1)] = 0.0f;

    const auto hop = static_cast<float> (interval);

    // An anchor continues its partial from the previous frame: it advances by its transposed
    // instantaneous frequency, so the partial lands exactly on its target.
    const auto anchorPhase = [&] (int b)
    {
        const auto ub = static_cast<std::size_t> (b);
        return wrapPhase (prevOutPhase[ub] + hop * 0.5f * (prevOutFrequency[ub] + outFrequency[ub]));
    };

    // Bins around an anchor keep the input's phase steps.
    const auto lockAround = [&] (int anchor, int lo, int hi)
    {
        outPhase[static_cast<std::size_t> (anchor)] = anchorPhase (anchor);
        for (auto b = anchor + 1; b <= hi; ++b)
            outPhase[static_cast<std::size_t> (b)] = wrapPhase (outPhase[static_cast<std::size_t> (b - 1)] + refDelta[static_cast<std::size_t> (sourceBin[static_cast<std::size_t> (b - 1)])]);
        for (auto b = anchor - 1; b >= lo; --b)
            outPhase[static_cast<std::size_t> (b)] = wrapPhase (outPhase[static_cast<std::size_t> (b + 1)] - refDelta[static_cast<std::size_t> (sourceBin[static_cast<std::size_t> (b)])]);
    };

    if (numRegions == 0 || onsetFrame)
    {
        // One piece: everything locked to the loudest bin.
        auto loudest = 0;
        for (auto b = 1; b < nb; ++b)
            if (outMagnitude[static_cast<std::size_t> (b)] > outMagnitude[static_cast<std::size_t> (loudest)])
                loudest = b;
        lockAround (loudest, 0, nb - 1);
        return;
    }

    for (auto r = 0; r < numRegions; ++r)
    {
        const auto ur = static_cast<std::size_t> (r);
        lockAround (regionAnchor[ur], regionStart[ur], regionEnd[ur]);
    }
}

void PitchEngine::synthesiseChannel (int c) noexcept
{
    auto& ch = chans[static_cast<std::size_t> (c)];
    const auto nb = bins;
    auto* magnitude = scratchA.data();
    auto* phase = scratchB.data();

    // Gather each output bin's magnitude and phase from its source...
    for (auto b = 0; b < nb; ++b)
    {
        const auto ub = static_cast<std::size_t> (b);
        const auto src = source[ub];
        if (src < 0.0f)
        {
            magnitude[b] = 0.0f;
            phase[b] = 0.0f;
            continue;
        }

        const auto k0 = std::min (static_cast<int> (src), nb - 2);
        const auto frac = src - static_cast<float> (k0);
        const auto uk = static_cast<std::size_t> (k0);
        magnitude[b] = (ch.magnitude[uk] * (1.0f - frac) + ch.magnitude[uk + 1] * frac) * gain[ub];

        const auto sb = static_cast<std::size_t> (sourceBin[ub]);
        phase[b] = numChannels == 1 ? outPhase[ub] : outPhase[ub] + ch.phase[sb] - refPhase[sb];
    }

    // ...then turn them into the spectrum in one contiguous pass.
    auto* spectrum = ch.spectrum;
    for (auto b = 0; b < nb; ++b)
    {
        float sine, cosine;
        fastmath::sincos (phase[b], sine, cosine);
        spectrum[b][0] = magnitude[b] * cosine;
        spectrum[b][1] = magnitude[b] * sine;
    }
}
} // namespace vorlan
