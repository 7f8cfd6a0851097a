#include "engine/PitchEngine.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorlan
{
namespace
{
// Formant correction never boosts or cuts a bin by more than 60 dB.
constexpr float maxEnvelopeLogGain = 6.9077553f;
// Where the voice holds still, the envelope measured half an interval apart still wobbles by a
// dB or so; the output follows a place's envelope only by what it differs from the centre's
// beyond this (2 dB, as a log of magnitude), so steady partials are not modulated by that wobble
// (sidebands in the gaps between the harmonics), while a voice that moves (a vowel into a nasal
// or a fricative moves it by 10-40 dB) is followed.
constexpr float turnDeadZone = 0.23025851f;
// A region's reading on the lines between input bins loses at most about 0.8 dB of a partial's
// lobe; it is given back up to 1 dB (placeRegionGains).
constexpr float maxLineLoss = 1.12f;
// A sweeping partial's lobe squeezed by s (< 1) is given s to this power less (placeRegionGains).
constexpr float squeezedSweepLoss = 0.4f;
// ...where its peak's power is at least this many times its region's edges' (20 dB).
constexpr float sweepPeakPower = 100.0f;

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
VORLAN_WIDE void analyseBins (int bins, const float* __restrict spectrum, float* __restrict magnitude, float* __restrict phase,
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

/** How a place's formant correction of each output bin differs from the centre's: the place's
    envelope less the centre's (difference) at the bin's target (at b times targetScale) less the
    same where it comes from (at sources[b]), beyond the dead zone, as the factor it changes the
    gain by, less 1 (0 within the dead zone). Whether any bin differs. */
VORLAN_WIDE bool placeGains (int nb, const float* __restrict difference, const float* __restrict sources, float targetScale,
                             float* __restrict factor) noexcept
{
    const auto lastBin = static_cast<float> (nb - 1);
    const auto interpolate = [difference, nb] (float bin) { return fastmath::interpolate (difference, nb, bin); };
    // In two passes, each a short loop the processor runs many steps of at once: how far each
    // bin lies beyond the dead zone (held in factor), then the factors.
    std::uint32_t any = 0;
    const auto take = [&] (int b, float atTarget)
    {
        const auto d = atTarget - interpolate (std::max (sources[b], 0.0f));
        const auto beyond = d - std::min (std::max (d, -turnDeadZone), turnDeadZone);
        factor[b] = beyond;
        any |= fastmath::bitsOf (beyond);
    };
    // Formants held in place (F = 1): each bin's target is the bin itself.
    if (targetScale == 1.0f)
        for (auto b = 0; b < nb; ++b)
            take (b, difference[b]);
    else
        for (auto b = 0; b < nb; ++b)
            take (b, interpolate (std::min (static_cast<float> (b) * targetScale, lastBin)));
    for (auto b = 0; b < nb; ++b)
    {
        const auto beyond = factor[b];
        factor[b] = fastmath::exp (std::min (std::max (beyond, -maxEnvelopeLogGain), maxEnvelopeLogGain)) - 1.0f;
    }
    return (any & 0x7fffffffu) != 0;
}

/** x = e^x over n values. */
VORLAN_WIDE void exponentials (int n, float* __restrict x) noexcept
{
    for (auto i = 0; i < n; ++i)
        x[i] = fastmath::exp (x[i]);
}
} // namespace

double PitchEngine::nextFramePlace() noexcept
{
    static std::atomic<std::uint32_t> made { 0 };
    auto n = made.fetch_add (1, std::memory_order_relaxed);
    auto place = 0.0;
    for (auto weight = 0.5; n != 0; n >>= 1, weight *= 0.5)
        if ((n & 1u) != 0)
            place += weight;
    return place;
}

int PitchEngine::frameOffset() const noexcept
{
    if (interval <= 0)
        return 0;
    if (fixedOffset >= 0)
        return fixedOffset % interval;
    return std::min (static_cast<int> (framePlace * interval), interval - 1);
}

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
    movingIntervals = 0;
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

    framing.prepare (numChannels, block, interval, fftSize, sizes.synthesis, sizes.moving);
    latency = framing.latency();
    movingIntervals = sizes.moving;
    fft.prepare (fftSize);
    fftTime.allocate (static_cast<std::size_t> (fftSize));
    // A crowded peak is remembered for a block: two partials a bin apart beat in 120 ms.
    // A low-delay pair's frames are short where they are synthesised: at most two beat periods
    // of partials 3 bins apart (2 fftSize / 3 samples), they show such partials beating.
    peakMap.prepare (bins, (block + interval - 1) / interval, sizes.synthesis > 0 && 3 * sizes.synthesis <= 2 * fftSize);
    phases.prepare (bins, interval);
    // Long blocks (the plug-in's framing: symmetric, with a moving frame) hold changes of a
    // voice's envelope: it is also measured half an interval either side of the centre, and the
    // output follows it across the frame. (A low-delay pair synthesises only its short end.)
    formants.prepare (block, fftSize, framing.centreSample(), framing.hasMovingFrame() && sizes.synthesis == 0 ? interval : 0);
    // The envelope and the moving frame read none of a frame's newest samples: they are taken
    // that much earlier (at most half an interval, and as early as both allow), in a block of
    // their own, so the frame's block costs less.
    auto early = 0;
    for (const auto unread : { formants.unreadSamples(), framing.movingUnreadSamples() })
        if (unread > 0)
            early = early > 0 ? std::min (early, unread) : unread;
    early = std::min (early, interval / 2);
    aheadAt = early > 0 ? interval - early : -1;
    onsets.prepare (block, fftSize, interval, framing.centreSample());

    chans.resize (static_cast<std::size_t> (numChannels));
    frames.clear();
    backFrames.clear();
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
        const auto nm = framing.hasMovingFrame() ? nb : 0;
        for (auto& spectrum : c.movingSpectra)
            spectrum.allocate (nm);
        c.movingPower.assign (nm, 0.0f);
        frames.push_back (c.frame.data());
        backFrames.push_back (c.time.data());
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
    regionGain.assign (nb, 1.0f);
    nearPower.assign (nb, 0.0f);
    linePower.assign (nb, 0.0f);
    // With the envelope measured at two places besides the centre: per output bin, each place's
    // gain over the centre's, less 1; and each place's share of what that changes at each
    // transform sample (rotated as the transform is), by where in the frame it lies: the
    // centre's gains hold midway between the places, each place's from its own centre outwards,
    // shared linearly between.
    {
        const auto turns = formants.places() > 1;
        const auto size = turns ? static_cast<std::size_t> (fftSize) : 0;
        earlyGain.assign (turns ? nb : 0, 0.0f);
        lateGain.assign (turns ? nb : 0, 0.0f);
        earlyShare.assign (size, 0.0f);
        lateShare.assign (size, 0.0f);
        turnSpectrum.allocate (turns ? nb : 0);
        turnTime.allocate (size);
        const auto from = static_cast<double> (turns ? formants.placeCentre (0) : 0);
        const auto to = static_cast<double> (turns ? formants.placeCentre (1) : 0);
        const auto middle = 0.5 * (from + to);
        for (std::size_t j = 0; j < size; ++j)
        {
            // The frame sample at transform index j; the padding beyond the frame counts as after
            // its end or before its start, whichever is nearer.
            auto i = static_cast<int> (j) + framing.centreSample();
            i = i >= fftSize ? i - fftSize : i;
            const auto x = i < block || i - block < fftSize - i ? static_cast<double> (i) : static_cast<double> (i - fftSize);
            earlyShare[j] = static_cast<float> (std::clamp ((middle - x) / (middle - from), 0.0, 1.0));
            lateShare[j] = static_cast<float> (std::clamp ((x - middle) / (to - middle), 0.0, 1.0));
        }
        // Where each place's share is not 0: beyond, what it changes adds nothing.
        for (auto side = 0; side < 2; ++side)
        {
            const auto& share = side == 0 ? earlyShare : lateShare;
            auto first = 0, end = static_cast<int> (size);
            while (first < end && share[static_cast<std::size_t> (first)] == 0.0f)
                ++first;
            while (end > first && share[static_cast<std::size_t> (end - 1)] == 0.0f)
                --end;
            shareFrom[side] = first;
            shareTo[side] = end;
        }
    }
    scratchA.assign (std::max (n, nb), 0.0f);
    scratchB.assign (std::max (n, nb), 0.0f);
    frequencySpectrum.allocate (framing.separateFrequencies() ? nb : 0);
    movingMagnitudeAll.assign (framing.hasMovingFrame() ? nb : 0, 0.0f);
    movingReadNow.assign (framing.hasMovingFrame() ? nb : 0, 0.0f);
    movingReadBefore.assign (framing.hasMovingFrame() ? nb : 0, 0.0f);
    // Room for a reading per bin and channel.
    const auto batch = framing.hasMovingFrame() ? nb * static_cast<std::size_t> (numChannels) : 0;
    for (auto* v : { &movingBatch.bins, &movingBatch.channels, &movingBatch.from })
        v->assign (batch, 0);
    for (auto* v : { &movingBatch.re, &movingBatch.im, &movingBatch.advance, &movingBatch.readings })
        v->assign (batch, 0.0f);
    // The main lobe of the moving frame's window, a squared Hann window over 3 intervals
    // divided by the block's (in a pair, much as wide), reaches about 2.5 fftSize / its length
    // bins either side. A pair's moving frame is much shorter than its block.
    moving.prepare (bins, 2.5f * static_cast<float> (fftSize) / static_cast<float> (std::max (sizes.moving, 1) * interval),
                    (block + interval - 1) / interval, sizes.synthesis > 0);
    // The means span two blocks.
    means.prepare (bins, 2 * ((block + interval - 1) / interval));
    attacks.prepare (bins, fftSize);

    reset();
}

void PitchEngine::reset() noexcept
{
    clearHistory();
    sinceFrame = frameOffset();
    quietSamples = 0;
    asleep = false;
}

void PitchEngine::clearHistory() noexcept
{
    framing.reset();
    for (auto& c : chans)
    {
        std::fill (c.prevPhase.begin(), c.prevPhase.end(), 0.0f);
        std::fill (c.frequencyPhase.begin(), c.frequencyPhase.end(), 0.0f);
        for (auto& spectrum : c.movingSpectra)
            for (std::size_t k = 0; k < spectrum.size(); ++k)
                spectrum[k][0] = spectrum[k][1] = 0.0f;
    }
    moving.reset();
    phases.reset();
    onsets.reset();
    peakMap.reset();
    means.reset();
    attacks.reset();
    spread.reset();
    formants.forget();
    envelopeReady = false;
    movingReady = false;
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
        const auto nextEvent = aheadAt > sinceFrame ? aheadAt : interval;
        const auto chunk = std::min (inputSamples - done, nextEvent - sinceFrame);
        const auto writable = std::clamp (outputSamples - done, 0, chunk);

        // The last sound leaves the engine block + latency samples later: by then every frame
        // that heard it has run and its output has all been read.
        const auto drained = block + latency;
        const auto last = lastSound (inputs, done, chunk);
        quietSamples = last >= 0 ? chunk - 1 - last : std::min (quietSamples + chunk, drained);
        if (asleep && last >= 0)
        {
            // Waking: what came before the first sound was silence, and stays zeros, as it is in
            // a fresh engine's history (the history was cleared and nothing written since).
            auto first = 0;
            while (first < chunk && lastSound (inputs, done + first, 1) < 0)
                ++first;
            for (auto c = 0; c < numChannels; ++c)
                std::fill (outputs[c] + done, outputs[c] + done + std::min (first, writable), 0.0f);
            framing.advance (first);
            sinceFrame += first;
            done += first;
            asleep = false;
            continue;
        }

        if (asleep)
        {
            framing.advance (chunk);
            sinceFrame = (sinceFrame + chunk) % interval;
            for (auto c = 0; c < numChannels; ++c)
                std::fill (outputs[c] + done, outputs[c] + done + writable, 0.0f);
            done += chunk;
            continue;
        }

        for (auto c = 0; c < numChannels; ++c)
            framing.write (c, inputs[c] + done, chunk);
        framing.advance (chunk);
        sinceFrame += chunk;

        if (sinceFrame == interval)
        {
            runFrame();
            sinceFrame = 0;
        }
        else if (sinceFrame == aheadAt)
        {
            workAhead();
        }

        for (auto c = 0; c < numChannels; ++c)
            framing.read (c, outputs[c] + done, chunk, writable);

        if (quietSamples >= drained)
        {
            clearHistory();
            asleep = true;
        }
        done += chunk;
    }

    if (outputSamples > inputSamples)
        for (auto c = 0; c < numChannels; ++c)
            std::fill (outputs[c] + inputSamples, outputs[c] + outputSamples, 0.0f);
}

int PitchEngine::lastSound (const float* const* inputs, int from, int n) const noexcept
{
    auto last = -1;
    for (auto c = 0; c < numChannels; ++c)
    {
        const auto* x = inputs[c] + from;
        for (auto i = n - 1; i > last; --i)
        {
            // Non-finite samples are silence too (NaN fails both comparisons).
            const auto a = std::abs (x[i]);
            if (a > silenceLevel && a <= std::numeric_limits<float>::max())
            {
                last = i;
                break;
            }
        }
    }
    return last;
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

    // The moving frame only transformed (unless that was done ahead of the frame): its phases
    // and frequencies are read where needed.
    if (framing.hasMovingFrame() && ! movingReady)
    {
        framing.movingFrame (ch.frame.data(), fftTime.data());
        fft.forward (fftTime.data(), ch.movingSpectra[movingAt].data());
    }
}

void PitchEngine::movingAdvance (int c, int k, int ago, float& re, float& im, int from) const noexcept
{
    // The phase advance over the interval: the angle of later times earlier's conjugate.
    const auto& ch = chans[static_cast<std::size_t> (c)];
    const auto& later = ch.movingSpectra[(movingAt + 3 - ago) % 3][static_cast<std::size_t> (k)];
    const auto& earlier = ch.movingSpectra[(movingAt + 2 - ago) % 3][static_cast<std::size_t> (from)];
    re = later[0] * earlier[0] + later[1] * earlier[1];
    im = later[1] * earlier[0] - later[0] * earlier[1];
}

VORLAN_WIDE void PitchEngine::movingReadings (const int* at, const int* channels, int n, int ago, const int* from) noexcept
{
    auto* __restrict re = movingBatch.re.data();
    auto* __restrict im = movingBatch.im.data();
    auto* __restrict advance = movingBatch.advance.data();
    const auto* earlier = from != nullptr ? from : at;
    for (auto i = 0; i < n; ++i)
    {
        movingAdvance (channels[i], at[i], ago, re[i], im[i], earlier[i]);
        advance[i] = binAdvance[static_cast<std::size_t> (at[i])];
    }
    auto* __restrict readings = movingBatch.readings.data();
    for (auto i = 0; i < n; ++i)
        readings[i] = readingFrom (re[i], im[i], advance[i], at[i]);
}

namespace
{
/** A channel's power per bin from its spectrum (interleaved re, im), into power, and added to
    all (all set to it for the first channel, and made the square root of the sum after the
    last). */
VORLAN_WIDE void addMovingPower (int nb, const float* __restrict spectrum, float* __restrict power, float* __restrict all, bool first,
                                 bool last) noexcept
{
    for (auto k = 0; k < nb; ++k)
        power[k] = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
    if (first)
        for (auto k = 0; k < nb; ++k)
            all[k] = power[k];
    else
        for (auto k = 0; k < nb; ++k)
            all[k] += power[k];
    if (last)
        for (auto k = 0; k < nb; ++k)
            all[k] = std::sqrt (all[k]);
}
} // namespace

void PitchEngine::takeMovingPartials() noexcept
{
    // Each channel's power and the combined magnitude, in passes that vectorise.
    const auto nb = bins;
    auto* __restrict all = movingMagnitudeAll.data();
    for (auto c = 0; c < numChannels; ++c)
    {
        auto& ch = chans[static_cast<std::size_t> (c)];
        addMovingPower (nb, &ch.movingSpectra[movingAt][0][0], ch.movingPower.data(), all, c == 0, c == numChannels - 1);
    }
    const auto louder = [this] (int k)
    {
        auto loudest = 0;
        for (auto c = 1; c < numChannels; ++c)
            if (chans[static_cast<std::size_t> (c)].movingPower[static_cast<std::size_t> (k)]
                > chans[static_cast<std::size_t> (loudest)].movingPower[static_cast<std::size_t> (k)])
                loudest = c;
        return loudest;
    };

    // The readings at the candidate peaks, from the louder channel there, all together.
    const auto* peaks = moving.peakBins();
    const auto n = moving.findPeaks (inMagnitude.data());
    auto* channels = movingBatch.channels.data();
    for (auto i = 0; i < n; ++i)
        channels[i] = louder (peaks[i]);
    movingReadings (peaks, channels, n, 0);
    // The reading before only matters where this one agrees with the block's (find).
    auto* again = movingBatch.bins.data();
    auto count = 0;
    for (auto i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t> (peaks[i]);
        const auto now = movingBatch.readings[static_cast<std::size_t> (i)];
        movingReadNow[k] = now;
        movingReadBefore[k] = now;
        const auto binsApart = std::abs (now - refFrequency[k]) * static_cast<float> (fftSize) / fastmath::twoPi;
        again[count] = peaks[i];
        channels[count] = channels[i];
        count += binsApart < MovingPartials::moveBins ? 1 : 0;
    }
    movingReadings (again, channels, count, 1);
    for (auto i = 0; i < count; ++i)
        movingReadBefore[static_cast<std::size_t> (again[i])] = movingBatch.readings[static_cast<std::size_t> (i)];
    moving.find (refFrequency.data(), means.meanFrequencies(), movingMagnitudeAll.data(), movingReadNow.data(), movingReadBefore.data(), fftSize,
                 peakMap);

    // The moving partials' bins, in every channel and in the combined view, become the moving
    // frame's: from here on they are moved, locked and synthesised as any others. A reading
    // over an interval is known only modulo 2 pi / interval: each bin takes the one nearest
    // what its partial is expected to read.
    const auto* list = moving.takenList();
    const auto alias = fastmath::twoPi / static_cast<float> (interval);
    const auto unalias = [alias] (float f, float expected) { return f + alias * std::nearbyint ((expected - f) / alias); };
    // A sweeping partial that moved whole bins is followed: each bin's advance is read from
    // the bin that held its part of the lobe a frame ago. The readings of every bin and channel
    // taken together first.
    {
        auto* readAt = movingBatch.bins.data();
        auto* readChannel = movingBatch.channels.data();
        auto* readFrom = movingBatch.from.data();
        auto m = 0;
        for (auto i = 0; i < moving.takenCount(); ++i)
            for (auto c = 0; c < numChannels; ++c, ++m)
            {
                readAt[m] = list[i];
                readChannel[m] = c;
                readFrom[m] = std::clamp (list[i] - moving.moved (list[i]), 0, nb - 1);
            }
        movingReadings (readAt, readChannel, m, 0, readFrom);
    }
    const auto* readings = movingBatch.readings.data();
    for (auto i = 0; i < moving.takenCount(); ++i)
    {
        const auto k = list[i];
        const auto uk = static_cast<std::size_t> (k);
        for (auto c = 0; c < numChannels; ++c)
        {
            auto& ch = chans[static_cast<std::size_t> (c)];
            const auto& x = ch.movingSpectra[movingAt][uk];
            ch.magnitude[uk] = std::sqrt (ch.movingPower[uk]);
            ch.phase[uk] = fastmath::atan2 (x[1], x[0]);
            ch.frequency[uk] = unalias (readings[i * numChannels + c], moving.expected (k));
        }
        const auto& ref = chans[static_cast<std::size_t> (louder (k))];
        inMagnitude[uk] = movingMagnitudeAll[uk];
        refPhase[uk] = ref.phase[uk];
        refFrequency[uk] = ref.frequency[uk];
    }
}

void PitchEngine::workAhead() noexcept
{
    const auto ahead = interval - sinceFrame;
    const auto envelope = movesFormants() && ! unchanged() && ahead <= formants.unreadSamples();
    const auto movingFrame = framing.hasMovingFrame() && ahead <= framing.movingUnreadSamples();
    if (! envelope && ! movingFrame)
        return;
    for (auto c = 0; c < numChannels; ++c)
        framing.unroll (c, chans[static_cast<std::size_t> (c)].frame.data());
    if (envelope)
    {
        formants.measure (frames.data(), numChannels, ahead);
        envelopeReady = true;
    }
    // Every frame's, whatever the settings: each reading spans two of them.
    if (movingFrame)
    {
        const auto next = (movingAt + 1) % 3;
        for (auto& ch : chans)
        {
            framing.movingFrame (ch.frame.data(), fftTime.data(), ahead);
            fft.forward (fftTime.data(), ch.movingSpectra[next].data());
        }
        movingReady = true;
    }
}

namespace
{
/** Where channel `m` is louder than `loudest` (the loudest of the channels before it), its
    phase and frequency replace those in `phase` and `frequency`, and its magnitude `loudest`;
    its energy is added to `energy` wherever. The choices are made by their bits (a ?: between
    a value and the one already there stays a branch), so the loop runs wide. */
void takeLouder (std::size_t nb, const float* __restrict m, const float* __restrict channelPhase, const float* __restrict channelFrequency,
                 float* __restrict loudest, float* __restrict energy, float* __restrict phase, float* __restrict frequency) noexcept
{
    for (std::size_t k = 0; k < nb; ++k)
    {
        const auto takes = m[k] > loudest[k];
        energy[k] += m[k] * m[k];
        phase[k] = fastmath::pick (takes, channelPhase[k], phase[k]);
        frequency[k] = fastmath::pick (takes, channelFrequency[k], frequency[k]);
        loudest[k] = fastmath::pick (takes, m[k], loudest[k]);
    }
}
} // namespace

VORLAN_WIDE void PitchEngine::combineChannels() noexcept
{
    // One view of all channels: combined magnitude, and per bin the phase and frequency of the
    // louder channel. Phases are solved once on this view and shared by every channel. Taken
    // channel by channel, so each pass runs wide: the energy summed in channel order, and the
    // phase and frequency of the first channel louder than all before it.
    const auto nb = static_cast<std::size_t> (bins);
    auto* __restrict energy = inMagnitude.data();
    auto* __restrict louder = scratchA.data(); // the loudest magnitude so far
    const auto& first = chans[0];
    {
        const auto* __restrict m = first.magnitude.data();
        for (std::size_t k = 0; k < nb; ++k)
        {
            energy[k] = 0.0f + m[k] * m[k];
            louder[k] = m[k] > -1.0f ? m[k] : -1.0f;
        }
    }
    std::copy (first.phase.begin(), first.phase.begin() + static_cast<std::ptrdiff_t> (nb), refPhase.begin());
    std::copy (first.frequency.begin(), first.frequency.begin() + static_cast<std::ptrdiff_t> (nb), refFrequency.begin());
    for (auto c = 1; c < numChannels; ++c)
    {
        const auto& ch = chans[static_cast<std::size_t> (c)];
        takeLouder (nb, ch.magnitude.data(), ch.phase.data(), ch.frequency.data(), louder, energy, refPhase.data(), refFrequency.data());
    }
    for (std::size_t k = 0; k < nb; ++k)
        energy[k] = std::sqrt (energy[k]);
    if (framing.separateFrequencies())
    {
        for (std::size_t k = 0; k < nb; ++k)
        {
            auto resolvedEnergy = 0.0f;
            for (auto c = 0; c < numChannels; ++c)
                resolvedEnergy += chans[static_cast<std::size_t> (c)].resolvedMagnitude[k] * chans[static_cast<std::size_t> (c)].resolvedMagnitude[k];
            resolvedMagnitude[k] = std::sqrt (resolvedEnergy);
        }
    }
}

namespace
{
/** Where each output bin reads from (PeakMap): its source position (below 0: none), nearest
    source bin, and whether it lies in a free (crowded) region. */
struct BinSources
{
    int count;
    const float* __restrict positions;
    const int* __restrict nearest;
    const unsigned char* __restrict freeBins;
    const float* __restrict regionGain;
};

/** The combined input per bin: this frame's magnitude, the means' magnitude, this frame's
    frequency, the means' frequency. */
struct BinLevels
{
    const float* __restrict magnitude;
    const float* __restrict meanMagnitude;
    const float* __restrict frequency;
    const float* __restrict meanFrequency;
};

/** Each output bin's gain, magnitude and frequency from its source (PitchEngine::transpose):
    formants: binGain comes in holding each bin's formant gain (else its values are not used).
    newBins: in a frame that holds an attack, the bins of what it brought; else null. A free
    function over restrict-qualified arrays, its choices made by their bits, so the loop runs
    wide (not a template on formants: multiversioned functions cannot be templates in clang). */
VORLAN_WIDE void setOutputBins (bool formants, const BinSources& from, const BinLevels& in, const unsigned char* newBins, float freeGain,
                                float ratio, float* __restrict binGain, float* __restrict magnitudeOut, float* __restrict frequency) noexcept
{
    const auto nb = from.count;
    const auto* __restrict sources = from.positions;
    const auto* __restrict nearest = from.nearest;
    const auto* __restrict freeBins = from.freeBins;
    const auto* __restrict magnitudeIn = in.magnitude;
    const auto* __restrict meanMagnitude = in.meanMagnitude;
    const auto* __restrict frequencyIn = in.frequency;
    const auto* __restrict meanFrequency = in.meanFrequency;
    const auto attackFrame = newBins != nullptr;
    const auto* __restrict fresh = attackFrame ? newBins : freeBins; // read only in an attack frame
    for (auto b = 0; b < nb; ++b)
    {
        // Bins with no source (src < 0) stay silent.
        const auto src = sources[b];
        const auto at = std::max (src, 0.0f);
        const auto k0 = std::min (static_cast<int> (at), nb - 2);
        const auto frac = at - static_cast<float> (k0);
        const auto now = magnitudeIn[k0] * (1.0f - frac) + magnitudeIn[k0 + 1] * frac;

        // A free region squeezed down (r < 1) narrows each lobe and sums to less: r times the
        // level. Stretched, its partials keep their level.
        const auto isFree = freeBins[b] != 0;
        auto g = fastmath::pick (isFree, freeGain, 1.0f);
        // Nor does the beating come through in the level: a crowded bin is held down to its
        // mean level over the last two blocks (never raised: raising the dips would smear the
        // formants of voices in time).
        const auto mean = meanMagnitude[k0] * (1.0f - frac) + meanMagnitude[k0 + 1] * frac;
        g = fastmath::pick (isFree & (mean < now), g * (mean / now), g);
        g *= from.regionGain[b];
        g *= fastmath::pick (formants, binGain[b], 1.0f); // times 1 leaves it as it is

        const auto sounds = src >= 0.0f;
        binGain[b] = fastmath::pick (sounds, g, 0.0f);
        magnitudeOut[b] = fastmath::pick (sounds, now * g, 0.0f);
        // In a frame that holds an attack what the attack brought takes the frequency it reads
        // now, so the attack stays together (the means would spread a drum hit ahead of itself).
        // What was sounding before goes on at its mean: bins of one lobe advanced by what each
        // reads in the attack would fall out of step with each other for good.
        const auto atMean = isFree & (! attackFrame | (fresh[b] == 0));
        const auto sb = nearest[b];
        frequency[b] = fastmath::pick (sounds, fastmath::pick (atMean, meanFrequency[sb], frequencyIn[sb]) * ratio, 0.0f);
    }
}

/** Per output bin, the power its source holds read at the nearest input bin (near) and read on
    the straight line between the two input bins about it (line). */
VORLAN_WIDE void sourcePowers (int nb, const float* __restrict sources, const int* __restrict nearest, const float* __restrict magnitude,
                               float* __restrict near, float* __restrict line) noexcept
{
    for (auto b = 0; b < nb; ++b)
    {
        const auto onLine = fastmath::interpolate (magnitude, nb, std::max (sources[b], 0.0f));
        const auto there = magnitude[nearest[b]];
        line[b] = onLine * onLine;
        near[b] = there * there;
    }
}

/** Each output bin's formant gain with formants held in place, as a log clamped to 60 dB: the
    envelope at the bin less the envelope where it comes from (sources, below 0 read at 0). */
VORLAN_WIDE void heldLogGains (int nb, const float* __restrict envelope, const float* __restrict sources, float* __restrict logGain) noexcept
{
    for (auto b = 0; b < nb; ++b)
    {
        const auto there = fastmath::interpolate (envelope, nb, std::max (sources[b], 0.0f));
        logGain[b] = std::clamp (envelope[b] - there, -maxEnvelopeLogGain, maxEnvelopeLogGain);
    }
}
} // namespace

VORLAN_WIDE void PitchEngine::transpose() noexcept
{
    peakMap.map (inMagnitude.data(), refFrequency.data(), fftSize, ratio, onset > 0,
                 framing.separateFrequencies() ? resolvedMagnitude.data() : nullptr,
                 framing.hasMovingFrame() && onset <= 0 ? moving.lockedMask() : nullptr,
                 framing.hasMovingFrame() && onset <= 0 ? moving.sweepMoves() : nullptr);
    splitAttack = onset > 0 && attacks.mark (peakMap, inMagnitude.data());

    // With formants held, a bin moved from frequency f to g is scaled by E(g / F) / E(f), E the
    // envelope and F the formant factor (times the transposition when formants follow it).
    const auto nb = bins;
    const auto lastBin = static_cast<float> (nb - 1);
    const auto invF = formantActive ? 1.0f / (formantFactor * (compensate ? 1.0f : ratio)) : 0.0f;
    auto* __restrict frequency = phases.frequencies();
    const auto freeGain = 1.0f / std::min (ratio, 1.0f);
    const auto* __restrict meanMagnitude = means.meanMagnitudes();
    const auto* __restrict meanFrequency = means.meanFrequencies();
    const auto* __restrict sources = peakMap.sourcePositions();
    const auto* __restrict nearest = peakMap.sourceBins();
    const auto* __restrict magnitudeIn = inMagnitude.data();
    const auto* __restrict frequencyIn = refFrequency.data();
    auto* __restrict magnitudeOut = outMagnitude.data();
    auto* __restrict binGain = gain.data();
    const auto attackFrame = onset > 0;
    const auto* __restrict freeBins = peakMap.freeBinFlags();
    const auto* __restrict newBins = attacks.newBinFlags();

    // In passes, so that all but the exponentials run wide: each bin's formant gain first (its
    // log, then its exponential, in binGain), then everything else.
    if (formantActive)
    {
        const auto logGains = [&] (auto target)
        {
            for (auto b = 0; b < nb; ++b)
                binGain[b] = std::clamp (target (b) - formants.at (std::max (sources[b], 0.0f)), -maxEnvelopeLogGain, maxEnvelopeLogGain);
        };
        // Formants held where they are (F = 1) keep each output bin's own envelope value.
        if (invF == 1.0f)
            heldLogGains (nb, formants.values(), sources, binGain);
        else
            logGains ([this, invF, lastBin] (int b) { return formants.at (std::min (static_cast<float> (b) * invF, lastBin)); });

        // How the envelope turned across the frame, in a frame without an attack (an attack's
        // own synthesis keeps the centre's gains).
        if (formants.places() > 1 && ! attackFrame)
        {
            const auto scale = invF == 1.0f ? 1.0f : invF;
            placeTurns[0] = placeGains (nb, formants.difference (0), sources, scale, earlyGain.data());
            placeTurns[1] = placeGains (nb, formants.difference (1), sources, scale, lateGain.data());
            envelopeTurns = placeTurns[0] || placeTurns[1];
        }

        exponentials (nb, binGain);
    }

    if (attackFrame)
        std::fill (regionGain.begin(), regionGain.end(), 1.0f);
    else
        placeRegionGains();
    const BinSources from { nb, sources, nearest, freeBins, regionGain.data() };
    const BinLevels levels { magnitudeIn, meanMagnitude, frequencyIn, meanFrequency };
    setOutputBins (formantActive, from, levels, attackFrame ? newBins : nullptr, freeGain, ratio, binGain, magnitudeOut, frequency);
}

void PitchEngine::placeRegionGains() noexcept
{
    // A region moved by a fraction of a bin reads each output bin on the straight line between
    // two input bins, which runs under the curve of a partial's lobe: a steady tone lost up to
    // 0.8 dB, by how far from whole bins its move fell (under vibrato that changes as it moves).
    // Each moved or swept region gets back what its reading lost: its power read at the nearest
    // input bins (the lobe as it was, only shifted) over its power read on the lines, at most
    // maxLineLoss. Free regions keep their own level rules (setOutputBins), and a frame that
    // holds an attack keeps its level as read: what the attack brought is spread over such a
    // frame, and raised it came further ahead of the attack.
    const auto nb = bins;
    sourcePowers (nb, peakMap.sourcePositions(), peakMap.sourceBins(), inMagnitude.data(), nearPower.data(), linePower.data());
    // A sweeping partial's lobe widened by s (PeakMap::regionStretch) holds s times its
    // energy (transposed, its sweep passes that many more bins in the same time): it is given
    // s^-1/2, the lobe's own energy (vibrato notes, 196-784 Hz, 10-50 c: 1.9 dB under the
    // input's level at -7 and 1.1 dB over it at +7 without, within 0.3 dB with, but for the
    // fastest). Only a lobe whose peak stands 20 dB over its region's edges is a partial's: a
    // noise peak scaled keeps its level per bin, as noise shifted should (noise held under
    // formants lost 0.4 dB more at +12 and gained 1 dB at -12 with every scaled region given it).

    const auto* __restrict near = nearPower.data();
    const auto* __restrict line = linePower.data();
    auto* __restrict gains = regionGain.data();
    auto done = 0;
    for (auto r = 0; r < peakMap.regions(); ++r)
    {
        const auto from = peakMap.regionStart (r), to = peakMap.regionEnd (r);
        auto g = 1.0f;
        if (! peakMap.regionFree (r))
        {
            auto nearSum = 0.0f, lineSum = 0.0f;
            for (auto b = from; b <= to; ++b)
            {
                nearSum += near[b];
                lineSum += line[b];
            }
            g = lineSum > 0.0f ? std::clamp (std::sqrt (nearSum / lineSum), 1.0f, maxLineLoss) : 1.0f;
            const auto stretch = peakMap.regionStretch (r);
            if (stretch != 1.0f)
            {
                auto top = 0.0f;
                for (auto b = from; b <= to; ++b)
                    top = std::max (top, near[b]);
                if (top >= sweepPeakPower * std::max (near[from], near[to]))
                    g *= stretch < 1.0f ? std::pow (stretch, -squeezedSweepLoss) : 1.0f / std::sqrt (stretch);
            }
        }
        std::fill (gains + from, gains + to + 1, g);
        done = to + 1;
    }
    std::fill (gains + done, gains + nb, 1.0f);
}

void PitchEngine::lockPhases() noexcept
{
    // The anchor of a sweeping partial that moved whole bins goes on from where its lobe lay a
    // frame ago (its anchor then), not from its own bin's last phase, which held another part
    // of the sweep, or nothing.
    if (framing.hasMovingFrame() && onset <= 0)
    {
        const auto* locked = moving.lockedMask();
        for (auto r = 0; r < peakMap.regions(); ++r)
        {
            const auto anchor = peakMap.regionAnchor (r);
            const auto k = peakMap.sourceBin (anchor);
            if (! peakMap.regionFree (r) && locked[k] == PeakMap::sweeping && moving.moved (k) != 0)
                phases.continueFrom (anchor, static_cast<int> (std::lround (static_cast<float> (anchor) - ratio * static_cast<float> (moving.moved (k)))));
        }
    }

    if (onset > 0)
        phases.lock (peakMap, refPhase.data(), outMagnitude.data(), attacks.newRegions());
    else
        phases.lock (peakMap, refPhase.data(), outMagnitude.data(), false);
}

namespace
{
/** Each output bin's magnitude (its source's in channelMagnitude, interpolated, times its gain)
    and phase (the shared solution's, plus this channel's own difference to the shared input
    phase where channelPhase is given). Without a branch, so the loop runs wide: bins with no
    source (src < 0) read bin 0 and are then silenced. */
VORLAN_WIDE void gatherSources (int nb, const float* __restrict sources, const int* __restrict nearest, const float* __restrict channelMagnitude,
                    const float* __restrict binGain, const float* __restrict outPhase, const float* __restrict channelPhase,
                    const float* __restrict sharedPhase, float* __restrict magnitude, float* __restrict phase) noexcept
{
    // The levels, then the phases: two short loops the processor runs many steps of at once.
    for (auto b = 0; b < nb; ++b)
    {
        const auto src = sources[b];
        const auto from = std::max (src, 0.0f);
        const auto k0 = std::min (static_cast<int> (from), nb - 2);
        const auto frac = from - static_cast<float> (k0);
        const auto level = (channelMagnitude[k0] * (1.0f - frac) + channelMagnitude[k0 + 1] * frac) * binGain[b];
        magnitude[b] = fastmath::pick (src >= 0.0f, level, 0.0f);
    }
    for (auto b = 0; b < nb; ++b)
    {
        const auto sb = nearest[b];
        const auto turn = channelPhase != nullptr ? outPhase[b] + channelPhase[sb] - sharedPhase[sb] : outPhase[b];
        phase[b] = fastmath::pick (sources[b] >= 0.0f, turn, 0.0f);
    }
}
} // namespace

VORLAN_WIDE void PitchEngine::synthesiseChannel (int c) noexcept
{
    auto& ch = chans[static_cast<std::size_t> (c)];
    const auto nb = bins;
    auto* __restrict magnitude = scratchA.data();
    auto* __restrict phase = scratchB.data();

    // Gather each output bin's magnitude and phase from its source (each channel keeps its own
    // phase difference to the shared solution)...
    gatherSources (nb, peakMap.sourcePositions(), peakMap.sourceBins(), ch.magnitude.data(), gain.data(), phases.phases(),
                   numChannels != 1 ? ch.phase.data() : nullptr, refPhase.data(), magnitude, phase);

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

namespace
{
/** spectrum times factor, into scaled. */
VORLAN_WIDE void scaleSpectrum (int nb, const float* __restrict spectrum, const float* __restrict factor, float* __restrict scaled) noexcept
{
    for (auto b = 0; b < nb; ++b)
    {
        scaled[2 * b] = spectrum[2 * b] * factor[b];
        scaled[2 * b + 1] = spectrum[2 * b + 1] * factor[b];
    }
}

/** sum = 0 + weight times x, over n samples. */
VORLAN_WIDE void setWeighted (int n, const float* __restrict x, const float* __restrict weight, float* __restrict sum) noexcept
{
    for (auto i = 0; i < n; ++i)
        sum[i] = 0.0f + weight[i] * x[i];
}

/** sum += weight times x (or x, if weight is null), over n samples. */
VORLAN_WIDE void addWeighted (int n, const float* __restrict x, const float* __restrict weight, float* __restrict sum) noexcept
{
    if (weight == nullptr)
        for (auto i = 0; i < n; ++i)
            sum[i] += x[i];
    else
        for (auto i = 0; i < n; ++i)
            sum[i] += weight[i] * x[i];
}
} // namespace

void PitchEngine::synthesiseTurning (int c) noexcept
{
    // The frame as the centre's envelope scales it, and what each place's envelope changes,
    // kept where in the frame that place lies: each stretch of the frame follows the envelope
    // measured about it. Partials keep where in the frame their energy was (PhaseLocker), so
    // what sounded before a vowel turned into a nasal takes the vowel's envelope, and what
    // sounded after, the nasal's. The places' changes first: the transform back takes its
    // input as working space. Only called where some place turns, so one place starts the sum.
    // Outside where its share is not 0 a place adds 0 times a finite sample to a sum that
    // started at 0 and so is never -0: the sum as it was. The first place's products are the
    // sums themselves, 0 plus each.
    auto& ch = chans[static_cast<std::size_t> (c)];
    auto* time = ch.time.data();
    auto started = false;
    for (const auto side : { 0, 1 })
    {
        if (! placeTurns[side])
            continue;
        scaleSpectrum (bins, &ch.spectrum[0][0], (side == 0 ? earlyGain : lateGain).data(), &turnSpectrum[0][0]);
        fft.inverse (turnSpectrum.data(), turnTime.data());
        const auto from = shareFrom[side], to = shareTo[side];
        const auto* share = (side == 0 ? earlyShare : lateShare).data();
        if (started)
        {
            addWeighted (to - from, turnTime.data() + from, share + from, time + from);
            continue;
        }
        std::fill (time, time + from, 0.0f);
        setWeighted (to - from, turnTime.data() + from, share + from, time + from);
        std::fill (time + to, time + fftSize, 0.0f);
        started = true;
    }
    fft.inverse (ch.spectrum.data(), turnTime.data());
    addWeighted (fftSize, turnTime.data(), nullptr, time);
}

void PitchEngine::transformBack (int c) noexcept
{
    auto& ch = chans[static_cast<std::size_t> (c)];
    auto* time = ch.time.data();
    // What the attack brought goes through on its own, from the attack on only.
    if (onset > 0 && splitAttack)
        attacks.synthesise (fft, ch.spectrum.data(), time, onsets, onset);
    else if (envelopeTurns)
        synthesiseTurning (c);
    else
        fft.inverse (ch.spectrum.data(), time);

    // Ahead of an attack the output is held to the input's level. Not in a frame that also
    // holds partials from before it: what the attack brought is left out ahead of it
    // already, and gating the held notes segment by segment would only modulate them (a
    // burst of splatter ahead of the attack, and the held partials pulled off pitch).
    if (onset > 0 && ! splitAttack)
        onsets.gate (ch.frame.data(), framing.analysisWindow(), time, onset);
}

// After the stages it runs: a function built twice (VORLAN_WIDE) is defined before its first call.
void PitchEngine::runFrame() noexcept
{
    movingAt = (movingAt + 1) % 3;
    envelopeTurns = false; // until transpose finds that it does
    for (auto c = 0; c < numChannels; ++c)
    {
        framing.unroll (c, chans[static_cast<std::size_t> (c)].frame.data());
        analyseChannel (c);
    }
    movingReady = false;
    combineChannels();

    formantActive = movesFormants();
    identity = unchanged();
    const auto envelopeMeasured = envelopeReady;
    envelopeReady = false;

    // Every frame, so the attack history runs on through unchanged stretches.
    const auto attack = onsets.find (frames.data(), numChannels);
    onset = identity ? -1 : attack;
    if (! identity && attack <= 0 && framing.hasMovingFrame())
        takeMovingPartials();
    if (attack > 0)
        moving.heardAttack();

    means.update (inMagnitude.data(), refFrequency.data());

    const auto measureNow = ! identity && formantActive && ! envelopeMeasured;
    if (! envelopeMeasured && ! measureNow)
        formants.forget(); // the next frame's envelope cannot carry a place over from this one
    if (identity)
    {
        phases.passThrough (refPhase.data(), refFrequency.data());
    }
    else
    {
        if (measureNow)
            formants.measure (frames.data(), numChannels);
        transpose();
        lockPhases();
    }

    if (attack <= 0)
        attacks.remember (inMagnitude.data());

    for (auto c = 0; c < numChannels; ++c)
    {
        if (! identity)
            synthesiseChannel (c);
        transformBack (c);
    }

    const auto frameGain = identity ? spread.passThrough()
                                    : spread.next (framing, frames.data(), backFrames.data(), numChannels, ratio, onset <= 0);
    for (auto c = 0; c < numChannels; ++c)
        framing.overlapAdd (c, chans[static_cast<std::size_t> (c)].time.data(), frameGain);

    phases.endFrame();
}
} // namespace vorlan
