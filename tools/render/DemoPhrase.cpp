/*
 * Synthesises the demo phrase sample by sample from fixed tables, so the result depends only on
 * the sample rate. A harmonic voice follows fundamentalAt, with each partial weighted by
 * formantGain for the vowel that syllableEnvelope reports and gated by that envelope. The voice is
 * normalised, the percussive hits are added on top, and the sum is scaled to peakLevel. A single
 * random generator supplies both the breath noise and the hit noise, always in the same order,
 * which keeps the output repeatable.
 */
#include "DemoPhrase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vorlan::render
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct Vowel
{
    double f1, f2, f3;
};

constexpr Vowel vowelA { 750.0, 1200.0, 2600.0 };
constexpr Vowel vowelE { 500.0, 1850.0, 2550.0 };
constexpr Vowel vowelI { 300.0, 2250.0, 3000.0 };
constexpr Vowel vowelO { 480.0, 880.0, 2500.0 };
constexpr Vowel vowelU { 330.0, 800.0, 2350.0 };

/** One sung syllable: its time span and the vowel it moves between (from == to: a held vowel). */
struct Syllable
{
    double start, end;
    Vowel from, to;
};

constexpr std::array<Syllable, 4> syllables { {
    { 0.20, 0.78, vowelA, vowelA },
    { 0.90, 1.42, vowelE, vowelI },
    { 1.58, 2.30, vowelA, vowelI },
    { 2.42, 2.92, vowelU, vowelO },
} };

/** Something percussive between the syllables: a click (very short) or a noise burst. */
struct Hit
{
    double time, decaySeconds, level;
};

constexpr std::array<Hit, 4> hits { {
    { 0.08, 0.0006, 0.9 },
    { 0.82, 0.030, 0.35 },
    { 1.49, 0.0006, 0.9 },
    { 2.34, 0.030, 0.35 },
} };

constexpr double attackSeconds = 0.03;
constexpr double releaseSeconds = 0.09;
constexpr double highestPartialHz = 7000.0;
constexpr double peakLevel = 0.7079; // -3 dBFS

// A cubic ease from 0 to 1 over x in 0..1, flat at both ends; outside that range it holds at 0 or
// 1.
double smoothStep (double x)
{
    x = std::clamp (x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

/** Fundamental in Hz at time t: up from 140 Hz to 230 Hz, back down to 165 Hz, with vibrato. */
double fundamentalAt (double t)
{
    // The rise completes at 1.6 s (230 Hz) and the fall runs over the next 1.4 s, so at 3 s the
    // pitch is 230 - 65 = 165 Hz. Vibrato fades in between 0.3 s and 0.7 s, up to a depth of 1.2%
    // at 5.5 Hz.
    const auto rise = smoothStep (t / 1.6);
    const auto fall = smoothStep ((t - 1.6) / 1.4);
    const auto base = 140.0 + 90.0 * rise - 65.0 * fall;
    const auto vibratoDepth = 0.012 * smoothStep ((t - 0.3) / 0.4);
    return base * (1.0 + vibratoDepth * std::sin (twoPi * 5.5 * t));
}

/** Amplitude envelope of the syllables at time t (0 between them), and the formants there. */
double syllableEnvelope (double t, Vowel& vowel)
{
    for (const auto& s : syllables)
    {
        // Spans are half-open and do not overlap, so at most one syllable applies.
        if (t < s.start || t >= s.end)
            continue;

        // attack rises over the first 30 ms and release falls over the last 90 ms; each goes
        // through a raised cosine, and their product is the envelope.
        const auto attack = std::min (1.0, (t - s.start) / attackSeconds);
        const auto release = std::min (1.0, (s.end - t) / releaseSeconds);
        const auto shape = [] (double x) { return 0.5 - 0.5 * std::cos (x * twoPi * 0.5); };

        // The vowel holds its start formants for the first seventh of the syllable, moves through
        // the middle, and holds its end formants for the last seventh, since (x * 1.4 - 0.2) is 0
        // at x = 1/7 and 1 at x = 6/7.
        const auto morph = smoothStep ((t - s.start) / (s.end - s.start) * 1.4 - 0.2);
        vowel = { s.from.f1 + (s.to.f1 - s.from.f1) * morph,
                  s.from.f2 + (s.to.f2 - s.from.f2) * morph,
                  s.from.f3 + (s.to.f3 - s.from.f3) * morph };

        return shape (attack) * shape (release);
    }

    // vowel is left untouched here; the caller uses it only when the envelope is above 0.
    return 0.0;
}

double peakOf (const std::vector<double>& x)
{
    // The small floor keeps the later division finite for an all-zero signal.
    auto peak = 1.0e-9;
    for (const auto v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

/** The vocal tract's gain at frequency f: three resonances over a small floor. */
double formantGain (double f, const Vowel& v)
{
    const auto resonance = [f] (double centre, double bandwidth)
    {
        // Each resonance is 1 at its centre and 0.5 half a bandwidth away; the 0.01 floor keeps
        // partials far from every formant faintly present.
        const auto x = (f - centre) / (0.5 * bandwidth);
        return 1.0 / (1.0 + x * x);
    };

    return resonance (v.f1, 130.0) + 0.5 * resonance (v.f2, 160.0) + 0.3 * resonance (v.f3, 220.0) + 0.01;
}
} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    // At 48 kHz this is 144000 samples.
    const auto length = static_cast<int> (std::lround (demoPhraseSeconds * sampleRate));
    // Partials stop at 7 kHz or 45% of the sample rate, whichever is lower, so none reach the
    // Nyquist frequency. The phase table allows one partial per 100 Hz of that limit, which is
    // more than needed because the fundamental stays at 140 Hz or above.
    const auto maxPartialHz = std::min (highestPartialHz, 0.45 * sampleRate);
    const auto maxHarmonics = static_cast<size_t> (maxPartialHz / 100.0) + 1;

    std::vector<double> signal (static_cast<size_t> (length), 0.0);
    std::vector<double> phases (maxHarmonics, 0.0);
    juce::Random random (20250101);

    for (auto i = 0; i < length; ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto f0 = fundamentalAt (t);

        Vowel vowel {};
        const auto envelope = syllableEnvelope (t, vowel);

        auto voice = 0.0;
        // Phases advance even between syllables, so each partial stays continuous. The loop stops
        // at the first partial above the limit, and the higher ones keep their phase.
        for (size_t h = 0; h < phases.size(); ++h)
        {
            const auto harmonic = static_cast<double> (h + 1);
            const auto frequency = harmonic * f0;
            if (frequency > maxPartialHz)
                break;

            if (envelope > 0.0)
                voice += formantGain (frequency, vowel) / std::sqrt (harmonic) * std::sin (phases[h]);

            // Wrapping keeps the phase small, so precision does not degrade over the phrase.
            phases[h] = std::fmod (phases[h] + twoPi * frequency / sampleRate, twoPi);
        }

        const auto breath = 0.01 * (2.0 * random.nextDouble() - 1.0);
        // Breath noise is scaled by the envelope too, so the gaps stay silent until the hits are
        // added.
        signal[static_cast<size_t> (i)] = envelope * (voice + breath);
    }

    // Normalise the voice to a level below the hits, then add those.
    const auto voicePeak = peakOf (signal);
    // After this loop the voice peaks at 0.5.
    for (auto& x : signal)
        x *= 0.5 / voicePeak;

    for (const auto& hit : hits)
    {
        const auto start = static_cast<int> (std::lround (hit.time * sampleRate));
        const auto decaySamples = hit.decaySeconds * sampleRate;
        // Each hit lasts eight decay time constants plus one sample: at 48 kHz a 0.6 ms click
        // spans 231 samples and a 30 ms burst spans 11521.
        const auto end = std::min (length, start + static_cast<int> (decaySamples * 8.0) + 1);

        for (auto i = std::max (start, 0); i < end; ++i)
        {
            const auto noise = 2.0 * random.nextDouble() - 1.0;
            // Only the first sample gets the unit impulse, and noise at half strength decays
            // alongside it.
            const auto impulse = i == start ? 1.0 : 0.0;
            signal[static_cast<size_t> (i)] += hit.level * std::exp (-(i - start) / decaySamples) * (0.5 * noise + impulse);
        }
    }

    // The final scale sets the loudest sample, whether voice or hit, to peakLevel.
    const auto peak = peakOf (signal);

    juce::AudioBuffer<float> phrase (1, length);
    auto* out = phrase.getWritePointer (0);
    for (auto i = 0; i < length; ++i)
        out[i] = static_cast<float> (signal[static_cast<size_t> (i)] * peakLevel / peak);

    return phrase;
}
} // namespace vorlan::render
