#include "engine/PitchEngine.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// Formant correction never boosts or cuts a bin by more than 60 dB.
constexpr float maxEnvelopeLogGain = 6.9077553f;

/** Smallest multiple of 16 >= n with no prime factor above 5: FFTW runs such sizes without
    allocating, and the envelope's half-size transform is even too. */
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
/** Magnitude, phase, and the instantaneous frequency from the phase advance since the last
    frame: w = 2 pi k / N + wrap (phi - phi_prev - 2 pi k R / N) / R. A free function over
    restrict-qualified arguments, so the compiler sees the arrays apart and vectorises it. */
void analyseBins (int bins, const float* __restrict spectrum, float* __restrict magnitude, float* __restrict phase,
                  float* __restrict previous, float* __restrict frequency, const float* __restrict advance,
                  float binWidth, float invInterval) noexcept
{
    for (auto k = 0; k < bins; ++k)
    {
        const auto re = spectrum[2 * k];
        const auto im = spectrum[2 * k + 1];
        const auto ph = fastmath::atan2 (im, re);
        magnitude[k] = std::sqrt (re * re + im * im);
        phase[k] = ph;
        const auto deviation = fastmath::wrapPhase (ph - previous[k] - advance[k]);
        frequency[k] = static_cast<float> (k) * binWidth + deviation * invInterval;
        previous[k] = ph;
    }
}
} // namespace

void PitchEngine::presetDefault (int nChannels, float sampleRate)
{
    configure (nChannels, FrameSizes::plugIn (static_cast<double> (sampleRate)));
}

void PitchEngine::presetLowLatency (int nChannels, float sampleRate)
{
    configure (nChannels, FrameSizes::lowLatency (static_cast<double> (sampleRate)));
}

void PitchEngine::configure (int nChannels, const FrameSizes& requested)
{
    numChannels = 0;
    block = 0;
    interval = 0;
    latency = 0;
    chans.clear();

    // Unconfigured: no channels, no latency, and process writes silence. A rate the presets do
    // not take gives no frames, and so leaves the engine unconfigured too.
    const auto sizes = requested.usable();
    if (nChannels <= 0 || sizes.block == 0)
        return;

    numChannels = nChannels;
    block = sizes.block;
    interval = sizes.interval;
    fftSize = fastFftSize (block);
    bins = fftSize / 2 + 1;

    const auto n = static_cast<std::size_t> (block);
    const auto nb = static_cast<std::size_t> (bins);

    framing.prepare (numChannels, block, interval, fftSize, sizes.synthesis);
    latency = framing.latency();
    fft.prepare (fftSize);
    fftTime.allocate (static_cast<std::size_t> (fftSize));
    // A crowded peak is remembered for a block: two partials a bin apart beat in 120 ms.
    peakMap.prepare (bins, (block + interval - 1) / interval);
    phases.prepare (bins, interval);
    formants.prepare (block, fftSize, framing.centreSample());
    onsets.prepare (block, fftSize, interval, framing.centreSample());

    chans.resize (static_cast<std::size_t> (numChannels));
    frames.clear();
    for (auto& c : chans)
    {
        c.frame.assign (n, 0.0f);
        c.spectrum.allocate (nb);
        c.magnitude.assign (nb, 0.0f);
        c.phase.assign (nb, 0.0f);
        c.prevPhase.assign (nb, 0.0f);
        c.frequency.assign (nb, 0.0f);
        c.frequencyPhase.assign (framing.separateFrequencies() ? nb : 0, 0.0f);
        c.resolvedMagnitude.assign (framing.separateFrequencies() ? nb : 0, 0.0f);
        c.time.allocate (static_cast<std::size_t> (fftSize));
        frames.push_back (c.frame.data());
    }

    binAdvance.resize (nb);
    for (std::size_t k = 0; k < nb; ++k)
    {
        const auto advance = 2.0 * fastmath::piDouble * static_cast<double> (k) * interval / fftSize;
        binAdvance[k] = static_cast<float> (std::remainder (advance, 2.0 * fastmath::piDouble));
    }

    inMagnitude.assign (nb, 0.0f);
    resolvedMagnitude.assign (framing.separateFrequencies() ? nb : 0, 0.0f);
    refPhase.assign (nb, 0.0f);
    refFrequency.assign (nb, 0.0f);
    outMagnitude.assign (nb, 0.0f);
    gain.assign (nb, 1.0f);
    scratchA.assign (std::max (n, nb), 0.0f);
    scratchB.assign (std::max (n, nb), 0.0f);
    steadyMagnitude.assign (nb, 0.0f);
    newRegions.assign (nb, 0);
    newBins.assign (nb, 0);
    newSpectrum.allocate (nb);
    frequencySpectrum.allocate (framing.separateFrequencies() ? nb : 0);
    newTime.allocate (static_cast<std::size_t> (fftSize));
    historyFrames = std::max (1, 2 * ((block + interval - 1) / interval));
    powerHistory.assign (nb * static_cast<std::size_t> (historyFrames), 0.0f);
    frequencyHistory.assign (nb * static_cast<std::size_t> (historyFrames), 0.0f);
    meanMagnitude.assign (nb, 0.0f);
    meanFrequency.assign (nb, 0.0f);
    powerSums.assign (nb, 0.0f);
    frequencySums.assign (nb, 0.0f);

    reset();
}

void PitchEngine::reset() noexcept
{
    framing.reset();
    for (auto& c : chans)
    {
        std::fill (c.prevPhase.begin(), c.prevPhase.end(), 0.0f);
        std::fill (c.frequencyPhase.begin(), c.frequencyPhase.end(), 0.0f);
    }
    phases.reset();
    onsets.reset();
    peakMap.reset();
    std::fill (steadyMagnitude.begin(), steadyMagnitude.end(), 0.0f);
    std::fill (powerHistory.begin(), powerHistory.end(), 0.0f);
    std::fill (frequencyHistory.begin(), frequencyHistory.end(), 0.0f);
    std::fill (powerSums.begin(), powerSums.end(), 0.0f);
    std::fill (frequencySums.begin(), frequencySums.end(), 0.0f);
    historyAt = 0;
    historyUsed = 0;
    sinceFrame = 0;
    smoothedSpread = 1.0f;
    spreadTurn = false;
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

    // In chunks that end where a frame is due, so the frames fall on the same samples however
    // the host slices its blocks.
    for (auto done = 0; done < inputSamples;)
    {
        const auto chunk = std::min (inputSamples - done, interval - sinceFrame);
        for (auto c = 0; c < numChannels; ++c)
            framing.write (c, inputs[c] + done, chunk);
        framing.advance (chunk);
        sinceFrame += chunk;

        if (sinceFrame == interval)
        {
            runFrame();
            sinceFrame = 0;
        }

        const auto writable = std::clamp (outputSamples - done, 0, chunk);
        for (auto c = 0; c < numChannels; ++c)
            framing.read (c, outputs[c] + done, chunk, writable);

        done += chunk;
    }

    if (outputSamples > inputSamples)
        for (auto c = 0; c < numChannels; ++c)
            std::fill (outputs[c] + inputSamples, outputs[c] + outputSamples, 0.0f);
}

void PitchEngine::analyseChannel (int c) noexcept
{
    auto& ch = chans[static_cast<std::size_t> (c)];
    framing.analysisFrame (ch.frame.data(), fftTime.data());
    fft.forward (fftTime.data(), ch.spectrum.data());

    const auto binWidth = fastmath::twoPi / static_cast<float> (fftSize);
    const auto invInterval = 1.0f / static_cast<float> (interval);
    analyseBins (bins, &ch.spectrum[0][0], ch.magnitude.data(), ch.phase.data(), ch.prevPhase.data(), ch.frequency.data(),
                 binAdvance.data(), binWidth, invInterval);

    // A low-delay pair's own window leaks too much for the frequencies (Framing): they are read
    // from the same samples under the block's Hann window, where a partial 3 bins away leaves
    // nothing, and whether partials are resolved is judged there too (the peak map's crowding
    // tests). The magnitudes and phases that are moved stay the pair's, so everything keeps its
    // place in time.
    if (framing.separateFrequencies())
    {
        framing.frequencyFrame (ch.frame.data(), fftTime.data());
        fft.forward (fftTime.data(), frequencySpectrum.data());
        analyseBins (bins, &frequencySpectrum[0][0], ch.resolvedMagnitude.data(), scratchA.data(), ch.frequencyPhase.data(),
                     ch.frequency.data(), binAdvance.data(), binWidth, invInterval);
    }
}

void PitchEngine::runFrame() noexcept
{
    for (auto c = 0; c < numChannels; ++c)
    {
        framing.unroll (c, chans[static_cast<std::size_t> (c)].frame.data());
        analyseChannel (c);
    }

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
        if (framing.separateFrequencies())
        {
            auto resolvedEnergy = 0.0f;
            for (auto c = 0; c < numChannels; ++c)
                resolvedEnergy += chans[static_cast<std::size_t> (c)].resolvedMagnitude[k] * chans[static_cast<std::size_t> (c)].resolvedMagnitude[k];
            resolvedMagnitude[k] = std::sqrt (resolvedEnergy);
        }
        refPhase[k] = chans[static_cast<std::size_t> (loudest)].phase[k];
        refFrequency[k] = chans[static_cast<std::size_t> (loudest)].frequency[k];
    }

    formantActive = compensate || formantFactor != 1.0f;
    identity = ratio == 1.0f && formantFactor == 1.0f;

    // Every frame, so the attack history runs on through unchanged stretches.
    const auto attack = onsets.find (frames.data(), numChannels);
    onset = identity ? -1 : attack;

    averageFrequencies();

    if (identity)
    {
        phases.passThrough (refPhase.data(), refFrequency.data());
    }
    else
    {
        if (formantActive)
            formants.measure (frames.data(), numChannels);
        transpose();
        if (onset > 0)
        {
            phases.lock (peakMap, refPhase.data(), outMagnitude.data(), newRegions.data());
        }
        else
        {
            phases.lock (peakMap, refPhase.data(), outMagnitude.data(), false);
        }
    }

    if (attack <= 0)
        std::copy (inMagnitude.begin(), inMagnitude.end(), steadyMagnitude.begin());

    for (auto c = 0; c < numChannels; ++c)
    {
        auto& ch = chans[static_cast<std::size_t> (c)];
        auto* time = ch.time.data();
        if (! identity)
            synthesiseChannel (c);

        if (onset > 0 && splitAttack)
        {
            // What the attack brought goes through on its own, from the attack on only.
            auto* all = ch.spectrum.data();
            auto* fresh = newSpectrum.data();
            for (auto b = 0; b < bins; ++b)
            {
                const auto isNew = newBins[static_cast<std::size_t> (b)] != 0;
                fresh[b][0] = isNew ? all[b][0] : 0.0f;
                fresh[b][1] = isNew ? all[b][1] : 0.0f;
                if (isNew)
                    all[b][0] = all[b][1] = 0.0f;
            }
            fft.inverse (fresh, newTime.data());
            fft.inverse (all, time);
            onsets.addFromOnset (newTime.data(), time, onset);
        }
        else
        {
            fft.inverse (ch.spectrum.data(), time);
        }
        // Ahead of an attack the output is held to the input's level. Not in a frame that also
        // holds partials from before it: what the attack brought is left out ahead of it
        // already, and gating the held notes segment by segment would only modulate them (a
        // burst of splatter ahead of the attack, and the held partials pulled off pitch).
        if (onset > 0 && ! splitAttack)
            onsets.gate (ch.frame.data(), framing.analysisWindow(), time, onset);
    }

    const auto frameGain = spreadGain();
    for (auto c = 0; c < numChannels; ++c)
        framing.overlapAdd (c, chans[static_cast<std::size_t> (c)].time.data(), frameGain);

    phases.endFrame();
}

float PitchEngine::spreadGain() noexcept
{
    // An input frame's energy sits where its analysis window put it, and the synthesis window
    // keeps a known share of it. Partials that go on from their own anchors, and crowded bins
    // that each advance on their own, no longer line up in time the way the input's bins did:
    // their energy spreads over the whole frame and the synthesis window keeps less of it
    // (noise shifted up came out 4-5 dB quieter). The share the input kept over the share the
    // output kept says how much was lost, and the gain gives it back: never a cut, at most
    // 6 dB, and below r = 1 less by the 1 / r that squeezed free regions already have. It
    // follows over about ten frames, so it does not beat with the partials, and learns from
    // every frame without an attack (an attack's energy is meant to move). Each frame reads
    // every other sample, the even ones and the odd ones in turn: half the cost.
    if (identity)
    {
        smoothedSpread = 1.0f;
        return 1.0f;
    }

    spreadTurn = ! spreadTurn;
    if (onset <= 0)
    {
        auto inTotal = 0.0f, inKept = 0.0f, outTotal = 0.0f, outKept = 0.0f;
        for (auto c = 0; c < numChannels; ++c)
        {
            framing.inputEnergy (chans[static_cast<std::size_t> (c)].frame.data(), spreadTurn ? 1 : 0, inTotal, inKept);
            framing.outputEnergy (chans[static_cast<std::size_t> (c)].time.data(), spreadTurn ? 1 : 0, outTotal, outKept);
        }
        const auto most = std::clamp (4.0f * ratio * ratio, 1.0f, 4.0f);
        // Silence, or next to it, teaches nothing.
        if (inKept > 1.0e-20f && outKept > 1.0e-20f)
            smoothedSpread += 0.1f * (std::clamp ((inKept * outTotal) / (inTotal * outKept), 1.0f, most) - smoothedSpread);
    }
    return std::sqrt (smoothedSpread);
}

void PitchEngine::averageFrequencies() noexcept
{
    // Two partials in one lobe beat: the frequency read at each bin swings about the louder
    // one's at their difference rate, and advancing by it frame by frame carries the beating over
    // untransposed (the weaker partial lands at r f1 + (f2 - f1), not r f2). Over two blocks the
    // swings cancel and each bin's mean frequency is that of the partial that dominates it. The
    // mean level (root mean square) goes with it. Running sums over the frames seen since the
    // last reset (at most two blocks), summed afresh once per turn of the ring so that rounding
    // cannot build up.
    const auto nb = static_cast<std::size_t> (bins);
    const auto* __restrict magnitude = inMagnitude.data();
    const auto* __restrict current = refFrequency.data();
    auto* __restrict powerSum = powerSums.data();
    auto* __restrict frequencySum = frequencySums.data();
    {
        auto* __restrict power = powerHistory.data() + static_cast<std::size_t> (historyAt) * nb;
        auto* __restrict frequency = frequencyHistory.data() + static_cast<std::size_t> (historyAt) * nb;
        // A slot not yet seen since the reset holds nothing that counts.
        const auto leaving = historyUsed == historyFrames ? 1.0f : 0.0f;
        for (std::size_t k = 0; k < nb; ++k)
        {
            const auto p = magnitude[k] * magnitude[k];
            powerSum[k] += p - leaving * power[k];
            power[k] = p;
        }
        for (std::size_t k = 0; k < nb; ++k)
        {
            frequencySum[k] += current[k] - leaving * frequency[k];
            frequency[k] = current[k];
        }
    }
    historyAt = (historyAt + 1) % historyFrames;
    historyUsed = std::min (historyUsed + 1, historyFrames);
    if (historyAt == 0 && historyUsed == historyFrames)
    {
        std::fill (powerSums.begin(), powerSums.end(), 0.0f);
        std::fill (frequencySums.begin(), frequencySums.end(), 0.0f);
        for (auto h = 0; h < historyFrames; ++h)
        {
            const auto* __restrict power = powerHistory.data() + static_cast<std::size_t> (h) * nb;
            const auto* __restrict frequency = frequencyHistory.data() + static_cast<std::size_t> (h) * nb;
            for (std::size_t k = 0; k < nb; ++k)
            {
                powerSum[k] += power[k];
                frequencySum[k] += frequency[k];
            }
        }
    }

    // A bin three times louder than its mean holds something new (beating partials reach twice
    // their mean at most): its history starts again here, so a note that starts does not take
    // the frequencies of what was there before.
    // historyUsed is at least 1 here (this frame's slot was just counted); the bound keeps the
    // means finite whatever the count.
    const auto used = static_cast<float> (std::max (historyUsed, 1));
    for (std::size_t k = 0; k < nb; ++k)
    {
        const auto p = magnitude[k] * magnitude[k];
        if (p * used > 3.0f * powerSum[k])
        {
            for (auto h = 0; h < historyFrames; ++h)
            {
                powerHistory[static_cast<std::size_t> (h) * nb + k] = p;
                frequencyHistory[static_cast<std::size_t> (h) * nb + k] = current[k];
            }
            powerSum[k] = p * used;
            frequencySum[k] = current[k] * used;
        }
    }

    const auto scale = 1.0f / used;
    auto* __restrict meanLevel = meanMagnitude.data();
    auto* __restrict meanPitch = meanFrequency.data();
    for (std::size_t k = 0; k < nb; ++k)
    {
        meanLevel[k] = std::sqrt (std::max (powerSum[k], 0.0f) * scale);
        meanPitch[k] = frequencySum[k] * scale;
    }
}

void PitchEngine::transpose() noexcept
{
    peakMap.map (inMagnitude.data(), refFrequency.data(), fftSize, ratio, onset > 0,
                 framing.separateFrequencies() ? resolvedMagnitude.data() : nullptr);
    splitAttack = onset > 0 && markNewRegions();

    // With formants held, a bin moved from frequency f to g is scaled by E(g / F) / E(f), E the
    // envelope and F the formant factor (times the transposition when formants follow it).
    const auto nb = bins;
    const auto lastBin = static_cast<float> (nb - 1);
    const auto invF = formantActive ? 1.0f / (formantFactor * (compensate ? 1.0f : ratio)) : 0.0f;
    auto* frequency = phases.frequencies();
    const auto freeGain = 1.0f / std::min (ratio, 1.0f);

    for (auto b = 0; b < nb; ++b)
    {
        const auto ub = static_cast<std::size_t> (b);
        const auto src = peakMap.source (b);
        if (src < 0.0f)
        {
            outMagnitude[ub] = 0.0f;
            frequency[b] = 0.0f;
            gain[ub] = 0.0f;
            continue;
        }

        const auto k0 = std::min (static_cast<int> (src), nb - 2);
        const auto frac = src - static_cast<float> (k0);
        const auto uk = static_cast<std::size_t> (k0);

        // A free region squeezed down (r < 1) narrows each lobe and sums to less: r times the
        // level. Stretched, its partials keep their level.
        const auto isFree = peakMap.binFree (b);
        auto g = isFree ? freeGain : 1.0f;
        if (isFree)
        {
            // Nor does the beating come through in the level: a crowded bin is held down to its
            // mean level over the last two blocks (never raised: raising the dips would smear the
            // formants of voices in time).
            const auto now = inMagnitude[uk] * (1.0f - frac) + inMagnitude[uk + 1] * frac;
            const auto mean = meanMagnitude[uk] * (1.0f - frac) + meanMagnitude[uk + 1] * frac;
            if (mean < now)
                g *= mean / now;
        }
        if (formantActive)
        {
            const auto target = formants.at (std::min (static_cast<float> (b) * invF, lastBin));
            const auto natural = formants.at (src);
            g *= std::exp (std::clamp (target - natural, -maxEnvelopeLogGain, maxEnvelopeLogGain));
        }
        gain[ub] = g;

        outMagnitude[ub] = (inMagnitude[uk] * (1.0f - frac) + inMagnitude[uk + 1] * frac) * g;
        // In a frame that holds an attack what the attack brought takes the frequency it reads
        // now, so the attack stays together (the means would spread a drum hit ahead of itself).
        // What was sounding before goes on at its mean: bins of one lobe advanced by what each
        // reads in the attack would fall out of step with each other for good.
        const auto atMean = isFree && (onset <= 0 || newBins[ub] == 0);
        frequency[b] = (atMean ? meanFrequency : refFrequency)[static_cast<std::size_t> (peakMap.sourceBin (b))] * ratio;
    }
}

bool PitchEngine::markNewRegions() noexcept
{
    // A region is new when its partial stands twice (6 dB) above anything near its bin in the
    // last frame without an attack: the attack brought it. The others were sounding before.
    // True when the frame holds both kinds.
    constexpr float newRise = 2.0f;
    std::fill (newBins.begin(), newBins.end(), 0);
    auto anyNew = false, anyHeld = false;
    for (auto r = 0; r < peakMap.regions(); ++r)
    {
        const auto k = peakMap.sourceBin (peakMap.regionAnchor (r));
        auto before = steadyMagnitude[static_cast<std::size_t> (k)];
        if (k > 0)
            before = std::max (before, steadyMagnitude[static_cast<std::size_t> (k - 1)]);
        if (k + 1 < bins)
            before = std::max (before, steadyMagnitude[static_cast<std::size_t> (k + 1)]);
        const auto isNew = inMagnitude[static_cast<std::size_t> (k)] > newRise * before;
        newRegions[static_cast<std::size_t> (r)] = isNew ? 1 : 0;
        if (isNew)
            std::fill (newBins.begin() + peakMap.regionStart (r), newBins.begin() + peakMap.regionEnd (r) + 1, 1);
        anyNew = anyNew || isNew;
        anyHeld = anyHeld || ! isNew;
    }
    return anyNew && anyHeld;
}

void PitchEngine::synthesiseChannel (int c) noexcept
{
    auto& ch = chans[static_cast<std::size_t> (c)];
    const auto nb = bins;
    auto* magnitude = scratchA.data();
    auto* phase = scratchB.data();
    const auto* outPhase = phases.phases();

    // Gather each output bin's magnitude and phase from its source (each channel keeps its own
    // phase difference to the shared solution)...
    for (auto b = 0; b < nb; ++b)
    {
        const auto ub = static_cast<std::size_t> (b);
        const auto src = peakMap.source (b);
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

        const auto sb = static_cast<std::size_t> (peakMap.sourceBin (b));
        phase[b] = numChannels == 1 ? outPhase[b] : outPhase[b] + ch.phase[sb] - refPhase[sb];
    }

    // ...then turn them into the spectrum in one contiguous pass.
    auto* spectrum = ch.spectrum.data();
    for (auto b = 0; b < nb; ++b)
    {
        float sine, cosine;
        fastmath::sincos (phase[b], sine, cosine);
        spectrum[b][0] = magnitude[b] * cosine;
        spectrum[b][1] = magnitude[b] * sine;
    }
}
} // namespace vorlan
