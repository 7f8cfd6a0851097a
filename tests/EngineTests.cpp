#include "engine/FastMath.h"
#include "engine/PitchEngine.h"
#include "measure/AllocationCounter.h"
#include "measure/MovingPitch.h"
#include "measure/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

using namespace vorlan;
using namespace vorlan::measure;

namespace
{
constexpr double rate = 48000.0;

/** Runs the engine over the channels in blocks; semitonesAt(blockIndex) is applied before each
    block (return NAN to leave the transposition alone). */
std::vector<Signal> run (PitchEngine& engine, const std::vector<Signal>& input, int blockSize,
                         const std::function<float (int)>& semitonesAt = {})
{
    const auto length = static_cast<int> (input[0].size());
    std::vector<Signal> output (input.size(), Signal (input[0].size(), 0.0f));
    std::vector<const float*> in (input.size());
    std::vector<float*> out (input.size());

    for (int start = 0, blockIndex = 0; start < length; start += blockSize, ++blockIndex)
    {
        const auto n = std::min (blockSize, length - start);
        if (semitonesAt)
            if (const auto st = semitonesAt (blockIndex); ! std::isnan (st))
                engine.setTransposeSemitones (st);
        for (std::size_t c = 0; c < input.size(); ++c)
        {
            in[c] = input[c].data() + start;
            out[c] = output[c].data() + start;
        }
        engine.process (in.data(), n, out.data(), n);
    }
    return output;
}

Signal click (int length, int at)
{
    Signal x (static_cast<std::size_t> (length), 0.0f);
    x.at (static_cast<std::size_t> (at)) = 1.0f;
    return x;
}
} // namespace

TEST (FastMath, AgreesWithTheLibraryFunctions)
{
    // Phases feed partial frequencies (an error e rad over a 1440-sample hop is e / 1440 rad per
    // sample) and stereo phase differences, so 2e-5 rad is far below anything audible.
    double sinError = 0.0, cosError = 0.0, atanError = 0.0, wrapError = 0.0;
    for (int i = -400000; i <= 400000; ++i)
    {
        const auto x = static_cast<float> (i) * 2.5e-4f;
        float s, c;
        fastmath::sincos (x, s, c);
        sinError = std::max (sinError, std::abs (static_cast<double> (s) - std::sin (static_cast<double> (x))));
        cosError = std::max (cosError, std::abs (static_cast<double> (c) - std::cos (static_cast<double> (x))));
        const auto w = fastmath::wrapPhase (x * 40.0f);
        wrapError = std::max (wrapError, std::abs (std::remainder (static_cast<double> (w) - static_cast<double> (x * 40.0f), 2.0 * M_PI)));
        EXPECT_LE (std::abs (w), 3.142f);
    }
    for (int i = 0; i < 20000; ++i)
        for (const auto radius : { 1.0e-6, 1.0, 1.0e4 })
        {
            const auto angle = -M_PI + 2.0 * M_PI * i / 20000.0;
            const auto y = static_cast<float> (radius * std::sin (angle)), x = static_cast<float> (radius * std::cos (angle));
            atanError = std::max (atanError, std::abs (std::remainder (static_cast<double> (fastmath::atan2 (y, x)) - std::atan2 (static_cast<double> (y), static_cast<double> (x)), 2.0 * M_PI)));
        }
    // Exponentials and logs make formant gains (a relative error e is 8.7 e dB): over the range
    // the engine takes them, and at its ends (logs of the floored power from 1e-30 up, gains
    // clamped to +-60 dB, their exponents well inside +-87).
    double expError = 0.0, logError = 0.0;
    for (int i = -870000; i <= 870000; ++i)
    {
        const auto x = static_cast<float> (i) * 1.0e-4f;
        const auto exact = std::exp (static_cast<double> (x));
        expError = std::max (expError, std::abs (static_cast<double> (fastmath::exp (x)) - exact) / exact);
    }
    for (auto x = 1.0e-30f; x < 1.0e30f; x *= 1.0001f)
    {
        const auto exact = std::log (static_cast<double> (x));
        logError = std::max (logError, std::abs (static_cast<double> (fastmath::log (x)) - exact) / std::max (1.0, std::abs (exact)));
    }
    EXPECT_LT (expError, 3e-7);
    EXPECT_LT (logError, 2e-7) << "absolute below 1, relative above";
    EXPECT_EQ (fastmath::exp (0.0f), 1.0f) << "a gain left alone stays exactly 1";
    EXPECT_GT (fastmath::exp (-200.0f), 0.0f);
    EXPECT_TRUE (std::isfinite (fastmath::exp (200.0f)));
    EXPECT_TRUE (std::isfinite (fastmath::exp (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_LT (sinError, 1e-6);
    EXPECT_LT (cosError, 1e-6);
    EXPECT_LT (atanError, 2e-5);
    EXPECT_LT (wrapError, 1e-3) << "float rounding of phases up to 400 rad";
    EXPECT_EQ (fastmath::atan2 (0.0f, 0.0f), 0.0f);
}

TEST (FastMath, NearWrapIsWrapPhaseBitForBit)
{
    // Every float from 2 to 3π (where the turn taken off changes) and its negative, and a sweep
    // below: the same bits as wrapPhase.
    const fastmath::NearWrap nearWrap;
    std::size_t differ = 0;
    const auto check = [&] (float x)
    {
        const auto a = nearWrap (x), b = fastmath::wrapPhase (x);
        differ += std::memcmp (&a, &b, sizeof a) != 0 ? 1u : 0u;
    };
    for (auto x = 2.0f; x < 3.0f * fastmath::pi; x = std::nextafter (x, 10.0f))
    {
        check (x);
        check (-x);
    }
    for (auto i = -200000; i <= 200000; ++i)
        check (static_cast<float> (i) * 1.0e-5f);
    EXPECT_EQ (differ, 0u);
}

TEST (FastMath, PeaksAndTheLargestAreWhatABinByBinScanFinds)
{
    // Against the plain scans: spectra of every length from 1 to 70 and a frame's 2881 bins, with
    // plateaus (a peak is its plateau's first bin), runs of peaks across the eight-bin steps,
    // values at the floor and NaNs (never a peak, never the largest).
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random (7);
    std::uniform_int_distribution<int> level (0, 5);
    std::vector<int> lengths;
    for (auto n = 1; n <= 70; ++n)
        lengths.push_back (n);
    lengths.push_back (2881);
    for (const auto n : lengths)
        for (const auto shape : { "levels", "alternating", "with NaNs" })
        {
            std::vector<float> x (static_cast<std::size_t> (n));
            for (auto k = 0; k < n; ++k)
                x[static_cast<std::size_t> (k)] = std::string (shape) == "alternating" ? static_cast<float> (k % 2 + (k % 5 == 0 ? 2 : 0))
                                                                                    : static_cast<float> (level (random));
            if (std::string (shape) == "with NaNs")
                for (auto k = 0; k < n; k += 3)
                    x[static_cast<std::size_t> (k)] = nan;

            auto loudest = 0.0f;
            for (const auto v : x)
                loudest = std::max (loudest, v);
            EXPECT_EQ (fastmath::largest (x.data(), n), loudest) << shape << ", " << n << " values";

            const auto floor = 1.0f;
            std::vector<int> expected;
            for (auto k = 1; k + 1 < n; ++k)
                if (x[static_cast<std::size_t> (k)] > floor && x[static_cast<std::size_t> (k)] > x[static_cast<std::size_t> (k) - 1]
                    && x[static_cast<std::size_t> (k)] >= x[static_cast<std::size_t> (k) + 1])
                    expected.push_back (k);
            std::vector<unsigned char> flags (static_cast<std::size_t> (n));
            std::vector<int> found (static_cast<std::size_t> (n) + 1, -1);
            found.resize (static_cast<std::size_t> (fastmath::findPeaks (x.data(), n, floor, flags.data(), found.data())));
            EXPECT_EQ (found, expected) << shape << ", " << n << " values";
        }
}

TEST (PitchEngine, PresetSizesFollowTheSampleRate)
{
    // The default: 0.12 s frames every 0.03 s. Low latency: 0.05 s frames every 12.5 ms, at most
    // 2400 samples at 48 kHz and 50 ms at every rate. The one place the sizes are written out:
    // every other test asks FrameSizes for them.
    struct Case { float rate; bool lowLatency; int block; int interval; };
    for (const auto& c : { Case { 48000.0f, false, 5760, 1440 }, Case { 44100.0f, false, 5292, 1323 },
                           Case { 96000.0f, false, 11520, 2880 }, Case { 22050.0f, false, 2646, 661 },
                           Case { 48000.0f, true, 2400, 600 }, Case { 44100.0f, true, 2205, 551 },
                           Case { 96000.0f, true, 4800, 1200 }, Case { 22050.0f, true, 1102, 275 } })
    {
        PitchEngine engine;
        if (c.lowLatency)
            engine.presetLowLatency (2, c.rate);
        else
            engine.presetDefault (2, c.rate);
        EXPECT_EQ (engine.blockSamples(), c.block) << c.rate << (c.lowLatency ? " low latency" : "");
        EXPECT_EQ (engine.intervalSamples(), c.interval) << c.rate << (c.lowLatency ? " low latency" : "");
        EXPECT_EQ (engine.inputLatency() + engine.outputLatency(), c.block) << c.rate << (c.lowLatency ? " low latency" : "");
        const auto sizes = c.lowLatency ? FrameSizes::lowLatency (static_cast<double> (c.rate)) : FrameSizes::plugIn (static_cast<double> (c.rate));
        EXPECT_EQ (sizes, engine.frameSizes()) << c.rate << (c.lowLatency ? " low latency" : "");
        EXPECT_EQ (sizes.latency(), c.block) << c.rate << (c.lowLatency ? " low latency" : "");
    }
}

TEST (PitchEngine, TransposeSemitonesIsAPowerOfTwo)
{
    PitchEngine engine;
    for (const auto st : { -12.0f, -7.0f, 0.0f, 0.05f, 7.0f, 12.0f })
    {
        engine.setTransposeSemitones (st);
        EXPECT_FLOAT_EQ (engine.transposeFactor(), static_cast<float> (std::pow (2.0, static_cast<double> (st / 12.0f))));
    }
    engine.setTransposeSemitones (0.0f);
    EXPECT_EQ (engine.transposeFactor(), 1.0f);
    engine.setTransposeSemitones (std::nanf (""));
    EXPECT_EQ (engine.transposeFactor(), 1.0f) << "a non-finite transposition is ignored";
}

TEST (PitchEngine, ClickComesOutAtTheReportedLatency)
{
    // After an automation sweep too: the latency never moves with the transposition, in the
    // default configuration or the low-latency one, nor with where in the interval the frames fall.
    struct Case { const char* name; float semitones; bool sweepFirst; };
    const auto interval = FrameSizes::plugIn (rate).interval;
    for (const auto lowLatency : { false, true })
    for (const auto offset : { 0, interval / 3, interval - 1 })
    for (const auto& c : { Case { "-12", -12.0f, false }, Case { "0", 0.0f, false }, Case { "+7", 7.0f, false },
                           Case { "+12", 12.0f, false }, Case { "+5 after sweep", 5.0f, true } })
    {
        PitchEngine engine;
        engine.setFrameOffset (offset);
        if (lowLatency)
            engine.presetLowLatency (1, static_cast<float> (rate));
        else
            engine.presetDefault (1, static_cast<float> (rate));
        const auto latency = engine.inputLatency() + engine.outputLatency();
        EXPECT_EQ (latency, lowLatency ? FrameSizes::lowLatency (rate).latency() : FrameSizes::plugIn (rate).latency());

        const auto at = 40000 + 333;
        const auto length = at + latency + 8000;
        auto x = click (length, at);
        const auto out = run (engine, { x }, 512, [&] (int block) {
            if (c.sweepFirst && block * 512 < 30000)
                return -12.0f + 24.0f * static_cast<float> (block * 512) / 30000.0f;
            return c.semitones;
        });

        // Look around the expected place only, past any sweep residue.
        const auto windowStart = at + latency - 2000;
        const Signal segment (out[0].begin() + windowStart, out[0].begin() + windowStart + 4000);
        const auto measured = windowStart + envelopePeak (segment) - at;
        EXPECT_NEAR (measured, latency, 1) << c.name << (lowLatency ? ", low latency" : "") << ", offset " << offset;
    }
}

TEST (PitchEngine, EveryPartialLandsOnItsTarget)
{
    // A 220 Hz harmonic tone (12 partials), and pure tones between 200 and 240 Hz.
    struct Case { float semitones; double f0; int harmonics; };
    const Case cases[] = { { -12.0f, 220.0, 12 }, { -5.0f, 220.0, 12 }, { 0.05f, 220.0, 12 }, { 7.0f, 220.0, 12 },
                           { 12.0f, 220.0, 12 }, { 7.0f, 200.0, 1 }, { -12.0f, 233.0, 1 }, { 12.0f, 240.0, 1 } };

    for (const auto& c : cases)
    {
        PitchEngine engine;
        engine.presetDefault (1, static_cast<float> (rate));
        engine.setTransposeSemitones (c.semitones);

        const auto length = 48000 * 4;
        const auto x = harmonicTone (c.f0, c.harmonics, rate, length, [] (double f) { return 0.3 * 220.0 / f; });
        const auto out = run (engine, { x }, 512);

        const auto ratio = std::pow (2.0, static_cast<double> (c.semitones) / 12.0);
        const auto start = 48000;
        const auto analysed = 131072;
        for (int h = 1; h <= c.harmonics; ++h)
        {
            const auto target = c.f0 * h * ratio;
            if (target > rate * 0.45)
                break;
            const auto spacing = c.f0 * ratio;
            const auto measured = peakFrequency (out[0], start, analysed, rate, target - spacing * 0.4, target + spacing * 0.4);
            EXPECT_NEAR (cents (measured, target), 0.0, 1.0)
                << "shift " << c.semitones << " f0 " << c.f0 << " partial " << h << " measured " << measured << " target " << target;
        }
    }
}

TEST (PitchEngine, ChordPartialsStayOnTargetInTime)
{
    // Every partial of a chord tracked every 0.1 s in 0.34 s windows: one long transform would
    // average a wandering partial away. Random starting phases, two seeds per case. Steady
    // partials beat against each other; no frame of them may be taken for an attack, nor may a
    // partial lose its own phase when another is loudest.
    // Chords hold partials 3 to 4 bins of the engine's analysis apart, whose side lobes still
    // touch, and close pairs partials it cannot resolve: a little more leeway there.
    // A low-delay pair (0.12 s analysed, 0.05 or 0.075 s synthesised) must resolve such chords
    // as the block does: read under its own steep window, the bins between a triad's
    // fundamentals took the next partial's frequency, or a fundamental's peak moved a bin
    // towards its neighbour's, the partial was taken for two in one lobe, and it came out a
    // semitone off in every other stretch.
    struct Case { const char* name; std::vector<Note> notes; float semitones; double bound; int synthesis = 0; };
    const Case cases[] = {
        { "pure fourth 233 Hz, -5", { { 233.08, 1, 0.25 }, { 311.13, 1, 0.25 } }, -5.0f, 0.5 },
        { "pure fourth 233 Hz, +3", { { 233.08, 1, 0.25 }, { 311.13, 1, 0.25 } }, 3.0f, 0.5 },
        { "pure minor third 233 Hz, -12", { { 233.08, 1, 0.25 }, { 277.18, 1, 0.25 } }, -12.0f, 0.5 },
        { "harmonic fifth 147 Hz, +7", { { 146.83, 6, 0.25 }, { 220.0, 6, 0.25 } }, 7.0f, 0.5 },
        { "harmonic minor seventh chord 131 Hz, -3", { { 130.81, 6, 0.15 }, { 155.56, 6, 0.15 }, { 196.0, 6, 0.15 }, { 233.08, 6, 0.15 } }, -3.0f, 3.0 },
        { "harmonic major triad 262 Hz, +1", { { 261.63, 6, 0.15 }, { 329.63, 6, 0.15 }, { 392.0, 6, 0.15 } }, 1.0f, 3.0 },
        // Partials closer than the engine's main lobe (12 and 14 Hz, under 2 bins): one peak.
        { "pure 208 + 220 Hz, +3", { { 207.65, 1, 0.25 }, { 220.0, 1, 0.25 } }, 3.0f, 3.0 },
        { "harmonic minor second 233 Hz, +7", { { 233.08, 6, 0.25 }, { 246.94, 6, 0.25 } }, 7.0f, 3.0 },
        // Two weak partials a bin apart (980 and 988.9 Hz) that beat slowly: each bin's frequency
        // swings with the beat; advanced by the swinging reading, one of them lands at the other's
        // target plus 8.9 Hz.
        { "harmonic major triad 131 Hz, +9.6", { { 130.81, 6, 0.15 }, { 164.81, 6, 0.15 }, { 196.0, 6, 0.15 } }, 9.6f, 3.0 },
        { "low-delay pair 2400: harmonic major triad 131 Hz, +5", { { 130.81, 6, 0.15 }, { 164.81, 6, 0.15 }, { 196.0, 6, 0.15 } }, 5.0f, 5.0, 2400 },
        { "low-delay pair 2400: harmonic minor seventh chord 131 Hz, -3", { { 130.81, 6, 0.15 }, { 155.56, 6, 0.15 }, { 196.0, 6, 0.15 }, { 233.08, 6, 0.15 } }, -3.0f, 5.0, 2400 },
        { "low-delay pair 3600: harmonic major triad 131 Hz, +5", { { 130.81, 6, 0.15 }, { 164.81, 6, 0.15 }, { 196.0, 6, 0.15 } }, 5.0f, 5.0, 3600 },
        // The pair's moving frame lies within its synthesis frame, and its lobe holds a bass
        // chord's partials together: their readings swing as they beat, and taken for one
        // partial that sweeps, they came out more than 5 c off here (60-150 c in other bass chords).
        { "low-delay pair 3600: harmonic sus4 chord 65 Hz, -7", { { 65.41, 6, 0.15 }, { 87.31, 6, 0.15 }, { 98.0, 6, 0.15 } }, -7.0f, 5.0, 3600 },
    };

    for (const auto& c : cases)
        for (const unsigned seed : { 1u, 2u })
        {
            const auto length = 48000 * 3;
            const auto x = chord (c.notes, rate, length, seed);
            PitchEngine engine;
            if (c.synthesis > 0)
                engine.configure (1, FrameSizes::lowDelayPair (FrameSizes::plugIn (rate).block, c.synthesis));
            else
                engine.presetDefault (1, static_cast<float> (rate));
            engine.setTransposeSemitones (c.semitones);
            const auto y = run (engine, { x }, 512)[0];

            const auto ratio = std::pow (2.0, static_cast<double> (c.semitones) / 12.0);
            auto targets = chordPartials (c.notes, rate);
            for (auto& f : targets)
                f *= ratio;
            const auto tracked = resolvablePartials (targets, targets, 16384, rate);
            ASSERT_GE (tracked.targets.size(), 2u) << c.name;
            const auto start = engine.inputLatency() + engine.outputLatency() + 19200;
            const auto drift = worstDriftCents (y, start, length, 16384, 4800, rate, tracked.targets, tracked.halfWidths);
            const auto worst = static_cast<std::size_t> (std::max_element (drift.begin(), drift.end()) - drift.begin());
            EXPECT_LT (drift[worst], c.bound) << c.name << ", seed " << seed << ", partial at " << tracked.targets[worst] << " Hz";
        }
}

TEST (PitchEngine, MovingPitchComesOutMovingAndOnTime)
{
    // Notes whose pitch curves are known (vibrato, a glide, a voice with vibrato under moving
    // formants): every partial tracked in the input and in the output with the same tracker,
    // every 5 ms. The output's curves must follow the input's times the ratio (90th percentile
    // of the deviation, cents) and not come late (the lag of the output's curves behind the
    // reported latency, ms). A frequency read as the phase advance over an interval is the
    // partial's mean over that interval; advanced over the next interval instead, or averaged
    // with it, the whole curve comes half an interval late.
    using Sizes = FrameSizes (*) (double);
    struct Case { const char* name; MovingMaterial material; float semitones; Sizes sizes; bool formant; double bound; double lagBound = 1.5; };
    const auto note = [] (double f0, double depth, double rateHz, int harmonics)
    {
        MovingNote n;
        n.f0 = f0;
        n.depthCents = depth;
        n.vibratoHz = rateHz;
        n.harmonics = harmonics;
        return n;
    };
    const auto triad = [&] (double base, double glideCents)
    {
        MovingMaterial m;
        for (const auto step : { 0.0, 4.0, 7.0 })
        {
            auto n = note (base * std::pow (2.0, step / 12.0), 0.0, 5.0, 6);
            n.glideCents = glideCents;
            m.notes.push_back (n);
        }
        return m;
    };
    const auto voice = [&] (double f0)
    {
        MovingMaterial m;
        auto n = note (f0, 30.0, 5.2, static_cast<int> (4000.0 / f0));
        n.amplitude = 0.1;
        m.notes = { n };
        m.shape = [] (double hz, double t)
        {
            // F1 moving between 300 and 700 Hz once a second, F2 between 2300 and 1200 Hz.
            const auto open = 0.5 - 0.5 * std::cos (2.0 * M_PI * t);
            const auto peak = [hz] (double centre, double width) { return 1.0 / (1.0 + std::pow ((hz - centre) / width, 2.0)); };
            return 0.05 + peak (300.0 + 400.0 * open, 90.0) + 0.5 * peak (2300.0 - 1100.0 * open, 120.0);
        };
        return m;
    };
    const auto vibratoTriad = [&] (double base)
    {
        // Each note with a vibrato of its own depth, rate and phase.
        MovingMaterial m;
        struct Voice { double step, depth, rateHz, phase; };
        for (const auto& v : { Voice { 0.0, 25.0, 4.7, 0.0 }, Voice { 4.0, 20.0, 5.6, 2.1 }, Voice { 7.0, 30.0, 6.3, 4.2 } })
        {
            auto n = note (base * std::pow (2.0, v.step / 12.0), v.depth, v.rateHz, 6);
            n.vibratoPhase = v.phase;
            m.notes.push_back (n);
        }
        return m;
    };
    const auto ensemble = [&]
    {
        // G major, three voices a note detuned -8, 0 and +8 c, each with a vibrato of its own.
        MovingMaterial m;
        auto group = 0;
        for (const auto f0 : { 196.0, 246.94, 293.66 })
        {
            for (const auto detune : { 0.0, -8.0, 8.0 })
            {
                auto n = note (f0 * std::pow (2.0, detune / 1200.0), 15.0 + 2.0 * group + 0.5 * detune, 5.0 + 0.4 * group + 0.05 * detune, 6);
                n.vibratoPhase = 1.3 * group + detune;
                n.group = group;
                n.amplitude = 0.12;
                m.notes.push_back (n);
            }
            ++group;
        }
        return m;
    };
    const Sizes plugIn = FrameSizes::plugIn, lowLatency = FrameSizes::lowLatency;
    const Sizes pair = [] (double r) { return FrameSizes::lowDelayPair (FrameSizes::plugIn (r).block, static_cast<int> (r * 0.075)); };
    const Case cases[] = {
        { "low latency: note 196 Hz, 25 c at 5.5 Hz, +4", { { note (196.0, 25.0, 5.5, 6) }, {} }, 4.0f, lowLatency, false, 2.0 },
        { "low latency: voice 100 Hz, vibrato, moving vowel, +7", voice (100.0), 7.0f, lowLatency, true, 4.5 },
        // In the plug-in's long frames a partial under vibrato sweeps across its lobe within a
        // frame, pulling its bins one way as a second partial would. Taken for two, it went on at
        // its mean frequency over two blocks, and its vibrato came out flattened (16 c). Its lobe
        // holds its sweep, each bin the moment the partial passed it: moved rigidly, the sweep
        // kept its width, and the curve came early shifted down and late shifted up (1-2.5 ms);
        // scaled by the ratio about its peak, it comes on time.
        { "note 196 Hz, 25 c at 5.5 Hz, +4", { { note (196.0, 25.0, 5.5, 6) }, {} }, 4.0f, plugIn, false, 5.0, 1.0 },
        { "note 262 Hz, 25 c at 5.5 Hz, -7", { { note (261.63, 25.0, 5.5, 6) }, {} }, -7.0f, plugIn, false, 6.0, 1.0 },
        // A glide that turns pulls its lobe's bins one way, as a second partial in the lobe
        // would; taken for two, it went on at its mean frequency over two blocks, late.
        { "major triad 262 Hz gliding 2 st in 1 s and back, +4", triad (261.63, 200.0), 4.0f, plugIn, false, 2.0 },
        // Read from the block, a partial sweeping across its lobe came out with its sweep
        // smeared over the block, the higher partials most (6 c at 392 Hz, 12-13 c in voices
        // with formants held); read from the moving frame it is near where it is at the centre.
        { "note 392 Hz, 25 c at 5.5 Hz, -7", { { note (392.0, 25.0, 5.5, 6) }, {} }, -7.0f, plugIn, false, 4.0, 1.0 },
        { "voice 100 Hz, vibrato, moving vowel, +7", voice (100.0), 7.0f, plugIn, true, 5.0, 1.0 },
        { "voice 220 Hz, vibrato, moving vowel, -7", voice (220.0), -7.0f, plugIn, true, 5.0, 1.0 },
        // A partial that sweeps a bin or more an interval shows the block two peaks (one at each
        // turn), and at a turn the moving frame too: left to the block in such a frame, it was
        // remembered as crowded, and went on at its mean frequency over two blocks for a block
        // (and its next readings were looked for only where the last ones fell).
        { "major triad 262 Hz, vibrato each, -7", vibratoTriad (261.63), -7.0f, plugIn, false, 3.6, 1.0 },
        { "major triad 262 Hz, vibrato each, +7", vibratoTriad (261.63), 7.0f, plugIn, false, 3.6, 1.0 },
        // At a turn within the moving frame a deep sweep folds back on itself, and its lobe
        // there can show two peaks: left to the block in those frames, its upper partials
        // came out off (8 c here).
        { "note 523 Hz, 40 c at 6.5 Hz, -3", { { note (523.0, 40.0, 6.5, 6) }, {} }, -3.0f, plugIn, false, 3.0, 1.0 },
        // The upper partials of a deep, fast vibrato on a high note sweep further than the
        // moving frame's lobe within it: smeared over a dozen bins there, they read as a crowd
        // of peaks, were taken for crowded partials and went on at their mean frequency over
        // two blocks (22 c).
        { "note 784 Hz, 50 c at 7 Hz, +4", { { note (784.0, 50.0, 7.0, 6) }, {} }, 4.0f, plugIn, false, 17.0, 1.0 },
        // Sweeping several bins an interval, a partial's lobe is elsewhere a frame later: its
        // anchor went on from the phase its own bin had then (another part of the sweep, or
        // nothing), and the frames cancelled where they overlapped (9.5 c here).
        { "note 523 Hz, 40 c at 6.5 Hz, -7", { { note (523.0, 40.0, 6.5, 6) }, {} }, -7.0f, plugIn, false, 4.5, 1.0 },
        // Faster still, the moving frame shows the sweep smeared and rippled, and where it
        // turns within the frame folded back on itself: each ripple's peak taken as a partial
        // of its own went on with its own move, and they cancelled (15 c here; 5 c at 523 Hz
        // above). Alone in its span, the sweep is one partial.
        { "note 784 Hz, 50 c at 7 Hz, -7", { { note (784.0, 50.0, 7.0, 6) }, {} }, -7.0f, plugIn, false, 13.0, 1.0 },
        // Each harmonic of an ensemble is a cluster of voices too close to resolve, and it beats:
        // taken for a crowd, it went on at its mean frequency over two blocks and its vibrato came
        // out flattened (21 c here). Where the resolved partials move too and the cluster lies on
        // a moving harmonic series, it is let go and moves with its note.
        { "ensemble G major 196 Hz, 3 voices a note, +4", ensemble(), 4.0f, plugIn, false, 16.0, 1.0 },
        // A low-delay pair reads its partials' frequencies under the block's Hann window, centred
        // well before what it synthesises: vibrato came out late and smeared (7 c for the median
        // note with vibrato over the quality benchmark's cases). Read from its moving frame,
        // within the synthesis frame, it is where it is.
        { "low-delay pair 3600: note 392 Hz, 25 c at 5.5 Hz, +7", { { note (392.0, 25.0, 5.5, 6) }, {} }, 7.0f, pair, false, 3.0, 1.5 },
        { "low-delay pair 3600: major triad 262 Hz, vibrato each, -7", vibratoTriad (261.63), -7.0f, pair, false, 3.6, 1.5 },
    };

    for (const auto& c : cases)
    {
        const auto length = 48000 * 3;
        const auto x = render (c.material, rate, length, 5);
        // Frames at one place, so that a case's figure does not depend on how many engines the
        // run made before it (an ensemble's ranges over 9-17 c with the place).
        PitchEngine engine;
        engine.setFrameOffset (0);
        engine.configure (1, c.sizes (rate));
        engine.setTransposeSemitones (c.semitones);
        engine.setFormantFactor (1.0f, c.formant);
        const auto y = run (engine, { x }, 512)[0];

        const auto latency = engine.inputLatency() + engine.outputLatency();
        const auto result = compareMovingPitch (c.material, x, y, latency, std::pow (2.0, static_cast<double> (c.semitones) / 12.0), rate,
                                                19200, length - latency - 2048);
        ASSERT_GT (result.partials, 0) << c.name;
        auto deviations = result.deviations;
        std::sort (deviations.begin(), deviations.end());
        const auto p90 = deviations[deviations.size() * 9 / 10];
        EXPECT_LT (p90, c.bound) << c.name;
        EXPECT_LT (std::abs (result.lagMs), c.lagBound) << c.name;
    }
}

TEST (PitchEngine, HeldPartialsGoOnThroughAnAttack)
{
    // A pluck (a bright decaying tone with a noise burst) over a held triad: the triad's partials
    // keep their pitch through the frames that hold the attack, and the pluck does not smear
    // ahead of itself. Only the pluck lives above the triad's partials, so its pre-echo is read
    // there.
    const auto length = 48000 * 3, attack = 48000 * 2;
    const std::vector<Note> held { { 130.81, 6, 0.15 }, { 164.81, 6, 0.15 }, { 196.0, 6, 0.15 } };
    // At +12 the triad's weak pair at 980 and 988.9 Hz (a bin apart) lies 20 dB under the pluck:
    // it must go on as the pair it was, not as one region moved with its peak.
    for (const auto semitones : { -12.0f, -7.0f, 5.0f, 12.0f })
    for (const unsigned seed : { 1u, 2u })
    {
        auto x = chord (held, rate, length, seed);
        std::mt19937 rng (9);
        std::normal_distribution<float> noise (0.0f, 0.2f);
        for (int i = 0; attack + i < length; ++i)
        {
            double v = 0.0;
            for (int h = 1; 415.3 * h < 12000.0; ++h)
                v += 0.3 / h * std::sin (2.0 * M_PI * 415.3 * h * i / rate);
            x[static_cast<std::size_t> (attack + i)] += static_cast<float> (v * std::exp (-i / 12000.0)) + (i < 192 ? noise (rng) : 0.0f);
        }

        PitchEngine engine;
        engine.setFrameOffset (0);
        engine.presetDefault (1, static_cast<float> (rate));
        engine.setTransposeSemitones (semitones);
        const auto latency = engine.inputLatency() + engine.outputLatency();
        const auto y = run (engine, { x }, 512)[0];

        const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
        auto targets = chordPartials (held, rate), all = targets;
        for (int h = 1; 415.3 * h < 12000.0; ++h)
            all.push_back (415.3 * h);
        for (auto& f : targets)
            f *= ratio;
        for (auto& f : all)
            f *= ratio;
        const auto tracked = resolvablePartials (targets, all, 16384, rate);
        ASSERT_GE (tracked.targets.size(), 4u) << semitones;
        const auto from = attack + latency - 24000;
        const auto drift = worstDriftCents (y, from, from + 48000 + 16384, 16384, 2400, rate, tracked.targets, tracked.halfWidths);
        const auto worst = static_cast<std::size_t> (std::max_element (drift.begin(), drift.end()) - drift.begin());
        EXPECT_LT (drift[worst], 5.0) << semitones << ", seed " << seed << ", held partial at " << tracked.targets[worst] << " Hz";

        // Above the triad's partials: the 48 ms before the pluck against the 52 ms after.
        const auto cutoff = 1.3 * *std::max_element (targets.begin(), targets.end());
        const auto onset = attack + latency;
        const auto high = [&] (int at, int n) { return highBandShare (y, at, n, rate, cutoff) * rms (y, at, n); };
        EXPECT_LT (20.0 * std::log10 (high (onset - 2304, 2304) / high (onset, 2496)), -30.0) << semitones << ", seed " << seed;
    }
}

TEST (PitchEngine, ResetGivesTheOutputOfAFreshEngine)
{
    // Material that leaves history everywhere: a held chord with attacks on it, a stretch at no
    // transposition, formants held. After reset the same input must give exactly what a freshly
    // configured engine gives; it starts transposed, so the first frames' attack and what counts
    // as new in them would show any history left over.
    const auto length = 48000 * 2;
    auto x = chord ({ { 110.0, 8, 0.2 }, { 164.81, 8, 0.2 } }, rate, length, 3);
    for (const auto at : { 30000, 61000 })
        for (int i = 0; i < 2000; ++i)
            x[static_cast<std::size_t> (at + i)] += 0.5f * std::exp (-static_cast<float> (i) / 300.0f) * (i % 7 < 3 ? 1.0f : -1.0f);
    const auto right = chord ({ { 220.0, 4, 0.3 } }, rate, length, 4);
    using Schedule = std::function<float (int)>;
    const Schedule withUnity = [] (int block) { return block < 60 ? -7.0f : (block < 100 ? 0.0f : 4.5f); };
    const Schedule rising = [] (int block) { return block < 100 ? -7.0f : 4.5f; };

    // The chord over noise, fading in from -160 dBFS: shifted down, the top output bins lie in
    // no region, and whatever phases they held before the reset would seed anchors once the
    // shift rises and the noise's peaks reach them.
    auto quiet = x;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.05f, 0.05f);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = (quiet[i] + uniform (random)) * static_cast<float> (std::pow (10.0, -8.0 * std::max (0.0, 1.0 - static_cast<double> (i) / 60000.0)));

    // Wherever in the interval the frames fall: the used engine is given its offset only after
    // it has run, so the reset must take it up.
    struct Case { const char* name; int channels; bool formant; bool quietStart; const Schedule& schedule; };
    const auto interval = FrameSizes::plugIn (rate).interval;
    for (const auto offset : { 0, 1, interval / 2, interval - 1 })
    for (const auto& c : { Case { "mono", 1, false, false, withUnity }, Case { "stereo, formants held", 2, true, false, withUnity },
                           Case { "quiet start, rising shift", 1, false, true, rising } })
    {
        const std::vector<Signal> before = c.channels == 1 ? std::vector<Signal> { x } : std::vector<Signal> { x, right };
        const std::vector<Signal> input = c.quietStart ? std::vector<Signal> { quiet } : before;
        PitchEngine fresh, used;
        fresh.setFrameOffset (offset);
        for (auto* e : { &fresh, &used })
        {
            e->presetDefault (c.channels, static_cast<float> (rate));
            e->setFormantFactor (1.0f, c.formant);
        }
        run (used, before, 512, c.schedule);
        used.setFrameOffset (offset);
        used.reset();
        EXPECT_EQ (used.frameOffset(), offset);
        EXPECT_EQ (run (used, input, 512, c.schedule), run (fresh, input, 512, c.schedule)) << c.name << ", offset " << offset;
    }
}

TEST (PitchEngine, UnitTranspositionIsTheDelayedInput)
{
    // The plug-in's configuration, and a low-delay pair (0.12 s analysed, 0.05 s synthesised);
    // frames at the interval's start and at its last sample.
    for (const auto lowDelay : { false, true })
    for (const auto lastSample : { false, true })
    {
        PitchEngine engine;
        const auto sizes = lowDelay ? FrameSizes::lowDelayPair (FrameSizes::plugIn (rate).block, FrameSizes::lowLatency (rate).block)
                                    : FrameSizes::plugIn (rate);
        const auto offset = lastSample ? sizes.usable().interval - 1 : 0;
        engine.setFrameOffset (offset);
        engine.configure (2, sizes);
        const auto latency = engine.inputLatency() + engine.outputLatency();
        EXPECT_EQ (latency, sizes.latency());

        std::mt19937 rng (7);
        std::normal_distribution<float> noise (0.0f, 0.1f);
        const auto length = 48000 * 2;
        auto left = sine (440.0, 0.4, rate, length);
        auto right = sine (97.0, 0.3, rate, length);
        for (auto& v : left) v += noise (rng);
        for (auto& v : right) v += noise (rng);

        // Ragged block sizes: n in, n out, whatever n is.
        std::vector<Signal> out (2, Signal (static_cast<std::size_t> (length), 0.0f));
        std::uniform_int_distribution<int> blockSize (0, 1500);
        for (int start = 0; start < length;)
        {
            const auto n = std::min (blockSize (rng), length - start);
            const float* in[] = { left.data() + start, right.data() + start };
            float* o[] = { out[0].data() + start, out[1].data() + start };
            engine.process (in, n, o, n);
            start += n;
        }

        for (int c = 0; c < 2; ++c)
        {
            const auto& x = c == 0 ? left : right;
            double error = 0.0, energy = 0.0;
            for (int i = latency; i < length; ++i)
            {
                const auto d = static_cast<double> (out[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] - x[static_cast<std::size_t> (i - latency)]);
                error += d * d;
                energy += static_cast<double> (x[static_cast<std::size_t> (i - latency)]) * static_cast<double> (x[static_cast<std::size_t> (i - latency)]);
            }
            EXPECT_LT (10.0 * std::log10 (error / energy), -60.0) << "channel " << c << (lowDelay ? ", low delay" : "") << ", offset " << offset;
        }
    }
}

TEST (PitchEngine, OutputDoesNotDependOnHowTheHostSlicesBlocks)
{
    const auto length = 30000;
    const auto x = harmonicTone (180.0, 8, rate, length, [] (double) { return 0.1; });

    // With formants held the envelope is measured between frames, at a point of its own.
    for (const auto formant : { false, true })
    for (const auto offset : { 0, FrameSizes::plugIn (rate).interval - 7 })
    {
        PitchEngine a, b;
        for (auto* e : { &a, &b })
        {
            e->setFrameOffset (offset);
            e->presetDefault (1, static_cast<float> (rate));
            e->setTransposeSemitones (-3.5f);
            e->setFormantFactor (1.0f, formant);
        }
        const auto whole = run (a, { x }, 4096);
        const auto sliced = run (b, { x }, 37);
        EXPECT_EQ (whole[0], sliced[0]) << "offset " << offset << (formant ? ", formants held" : "");
    }
}

TEST (PitchEngine, InstancesMadeTogetherFrameAtSpreadOffsets)
{
    // Sixteen instances made one after another, wherever the process-wide count stands: one
    // offset in each sixteenth of the interval, kept through a reset and a new configuration;
    // and the offset a test or a renderer fixes, taken modulo the interval.
    const auto interval = FrameSizes::plugIn (rate).interval;
    constexpr int count = 16;
    std::vector<PitchEngine> engines (count);
    int inSixteenth[count] {};
    for (auto& e : engines)
    {
        EXPECT_EQ (e.frameOffset(), 0) << "unconfigured";
        e.presetDefault (2, static_cast<float> (rate));
        const auto offset = e.frameOffset();
        ASSERT_GE (offset, 0);
        ASSERT_LT (offset, interval);
        ++inSixteenth[offset * count / interval];
        e.reset();
        EXPECT_EQ (e.frameOffset(), offset);
        e.presetLowLatency (2, static_cast<float> (rate));
        e.presetDefault (2, static_cast<float> (rate));
        EXPECT_EQ (e.frameOffset(), offset);
    }
    for (int k = 0; k < count; ++k)
        EXPECT_EQ (inSixteenth[k], 1) << "sixteenth " << k;

    struct Case { int set, expected; };
    for (const auto [set, expected] : { Case { 0, 0 }, Case { 5, 5 }, Case { interval - 1, interval - 1 }, Case { interval, 0 },
                                        Case { 3 * interval + 2, 2 } })
    {
        PitchEngine e;
        e.setFrameOffset (set);
        e.presetDefault (1, static_cast<float> (rate));
        EXPECT_EQ (e.frameOffset(), expected) << set;
    }
}

TEST (PitchEngine, TheFrameOffsetDecidesWhereFramesFall)
{
    // A tone from the stream's first sample, shifted: the first frame's output is the first
    // output there is, and it starts where that frame falls, interval - offset samples in
    // (its synthesis window opens from 0, so allow a few samples).
    const auto interval = FrameSizes::plugIn (rate).interval;
    const auto x = harmonicTone (200.0, 6, rate, 3 * interval, [] (double) { return 0.2; });
    for (const auto offset : { 0, 1, interval / 2, interval - 1 })
    {
        PitchEngine engine;
        engine.setFrameOffset (offset);
        engine.presetDefault (1, static_cast<float> (rate));
        engine.setTransposeSemitones (7.0f);
        const auto out = run (engine, { x }, 64)[0];
        const auto first = static_cast<int> (std::find_if (out.begin(), out.end(), [] (float v) { return v != 0.0f; }) - out.begin());
        EXPECT_GE (first, interval - offset) << "offset " << offset;
        EXPECT_LE (first, interval - offset + 4) << "offset " << offset;
    }
}

TEST (PitchEngine, SilenceInGivesSilenceOut)
{
    for (const auto formant : { false, true })
    {
        PitchEngine engine;
        engine.presetDefault (2, static_cast<float> (rate));
        engine.setFormantFactor (1.0f, formant);
        const Signal silence (48000, 0.0f);
        const auto out = run (engine, { silence, silence }, 512, [] (int block) { return static_cast<float> (block % 25) - 12.0f; });
        for (const auto& channel : out)
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (PitchEngine, LongSilenceIsSkippedAndSoundAfterItIsAsFromAFreshEngine)
{
    // Sound, a silence longer than the engine's history and drain, sound again. Through the
    // silence the output is the whole tail of the first sound (as from an engine kept awake by
    // a sample just above silenceLevel now and then, which moves the tail by far less than
    // leaving a part of it out would) and then exactly zeros; from the second sound on it is exactly what a fresh engine gives for it, framed
    // on the same samples. Silence is digital zeros, a noise far below the threshold, or
    // non-finite samples.
    enum class Quiet { zeros, faint, nonFinite };
    struct Setting { const char* name; FrameSizes sizes; };
    const Setting settings[] = { { "plug-in", FrameSizes::plugIn (rate) }, { "low latency", FrameSizes::lowLatency (rate) },
                                 { "low-delay pair", FrameSizes::lowDelayPair (rate, 0.12, 0.05) } };
    for (const auto& setting : settings)
    for (const auto quiet : { Quiet::zeros, Quiet::faint, Quiet::nonFinite })
    for (const auto blockSize : { 64, 1000 })
    {
        const auto sizes = setting.sizes.usable();
        const auto offset = sizes.interval / 3;
        const auto latency = sizes.synthesis > 0 ? sizes.synthesis : sizes.block;
        const auto drained = sizes.block + latency;
        const auto soundEnd = 30011;
        const auto secondSound = soundEnd + drained + 5 * sizes.interval / 2 + 37;
        const auto length = secondSound + 24000;

        std::mt19937 random (11);
        std::normal_distribution<float> normal;
        std::vector<Signal> input (2, Signal (static_cast<std::size_t> (length), 0.0f)), neverQuiet;
        const auto first = chord ({ { 196.0, 6, 0.2 }, { 293.7, 5, 0.15 } }, rate, soundEnd, 2);
        const auto second = chord ({ { 261.6, 6, 0.25 } }, rate, length - secondSound, 3);
        for (std::size_t c = 0; c < 2; ++c)
        {
            for (int i = 0; i < length; ++i)
            {
                auto& x = input[c][static_cast<std::size_t> (i)];
                if (i < soundEnd)
                    x = first[static_cast<std::size_t> (i)] * (c == 0 ? 1.0f : 0.7f) + 0.01f * normal (random);
                else if (i >= secondSound)
                    x = second[static_cast<std::size_t> (i - secondSound)] * (c == 0 ? 0.8f : 1.0f) + (i == secondSound ? 0.5f : 0.0f);
                else if (quiet == Quiet::faint)
                    x = 1.0e-11f * normal (random);
                else if (quiet == Quiet::nonFinite && i % 1001 == 0)
                    x = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            }
        }
        neverQuiet = input;
        for (auto& channel : neverQuiet)
            for (int i = soundEnd + drained / 2; i < secondSound; i += drained / 2)
                channel[static_cast<std::size_t> (i)] = 2.0f * PitchEngine::silenceLevel;

        const auto name = std::string (setting.name) + ", silence " + std::to_string (static_cast<int> (quiet)) + ", blocks of "
                          + std::to_string (blockSize);
        PitchEngine engine, awake, fresh;
        engine.setFrameOffset (offset);
        awake.setFrameOffset (offset);
        fresh.setFrameOffset ((offset + secondSound) % sizes.interval);
        for (auto* e : { &engine, &awake, &fresh })
        {
            e->configure (2, sizes);
            e->setTransposeSemitones (-5.0f);
            e->setFormantFactor (1.0f, true);
        }
        const auto out = run (engine, input, blockSize);
        const auto reference = run (awake, neverQuiet, blockSize);
        std::vector<Signal> afterSilence;
        for (const auto& channel : input)
            afterSilence.emplace_back (channel.begin() + secondSound, channel.end());
        const auto freshOut = run (fresh, afterSilence, blockSize);

        for (std::size_t c = 0; c < 2; ++c)
        {
            auto tailError = 0.0f, tail = 0.0f;
            for (int i = soundEnd; i < soundEnd + drained; ++i)
            {
                tail = std::max (tail, std::abs (reference[c][static_cast<std::size_t> (i)]));
                tailError = std::max (tailError, std::abs (out[c][static_cast<std::size_t> (i)] - reference[c][static_cast<std::size_t> (i)]));
            }
            EXPECT_GT (tail, 0.01f) << name;
            EXPECT_LT (tailError, 1.0e-4f) << name << ", channel " << c;
            // Zeros once drained (faint input still makes faint output up to the end of the
            // frame schedule's chunk in which the engine finds itself drained).
            const auto zerosFrom = soundEnd + drained + (quiet == Quiet::faint ? sizes.interval : 0);
            EXPECT_TRUE (std::all_of (out[c].begin() + zerosFrom, out[c].begin() + secondSound, [] (float v) { return v == 0.0f; }))
                << name << ", channel " << c;
            EXPECT_TRUE (std::equal (freshOut[c].begin(), freshOut[c].end(), out[c].begin() + secondSound)) << name << ", channel " << c;
        }
    }
}

TEST (PitchEngine, OutputStaysAtTheInputsLevel)
{
    // Material with energy where the peak picking is weakest: a step (all energy at DC), noise
    // and a click train. Nothing may come out much louder than it went in.
    struct Material { const char* name; std::function<float (int, std::mt19937&)> sample; };
    const Material materials[] = {
        { "step", [] (int, std::mt19937&) { return 0.3f; } },
        { "noise", [] (int, std::mt19937& rng) { return std::normal_distribution<float> (0.0f, 0.1f) (rng); } },
        { "clicks", [] (int i, std::mt19937&) { return i % 4800 == 0 ? 1.0f : 0.0f; } },
    };

    for (const auto& m : materials)
    {
        for (const auto semitones : { -12.0f, -7.0f, 7.0f, 12.0f })
        {
            std::mt19937 rng (3);
            Signal x (96000, 0.0f);
            for (int i = 48000; i < 96000; ++i)
                x[static_cast<std::size_t> (i)] = m.sample (i, rng);

            PitchEngine engine;
            engine.presetDefault (1, static_cast<float> (rate));
            engine.setTransposeSemitones (semitones);
            engine.setFormantFactor (1.0f, semitones < 0.0f);
            const auto y = run (engine, { x }, 512)[0];

            const auto peakOf = [] (const Signal& s) { return std::abs (*std::max_element (s.begin(), s.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })); };
            EXPECT_LT (peakOf (y), 1.5f * peakOf (x)) << m.name << " " << semitones;
            EXPECT_GT (rms (y, 60000, 36000), 0.2 * rms (x, 60000 - engine.frameSizes().latency(), 36000)) << m.name << " " << semitones;
        }
    }
}

TEST (PitchEngine, NoiseAndChordsKeepTheirLevel)
{
    // Noise with its formants held keeps its spectral envelope, so it keeps its level. That is
    // the hard case: its bins no longer line up in time once shifted, and the synthesis window
    // keeps less of a frame spread over its whole length (4-5 dB less, shifted up, before the
    // engine gave it back). A chord of harmonic tones, shifted as it is, keeps its partials'
    // amplitudes: whatever gives noise its level back must not raise it. Whole-band level over
    // two seconds against the input's, within 2.5 dB.
    struct Material { const char* name; Signal x; bool holdFormants; };
    const auto length = 48000 * 3;
    Signal noise (static_cast<std::size_t> (length));
    std::mt19937 rng (3);
    std::normal_distribution<float> normal (0.0f, 0.1f);
    for (auto& v : noise)
        v = normal (rng);
    const Material materials[] = {
        { "noise, formants held", noise, true },
        { "triad", chord ({ { 110.0, 12, 0.15 }, { 138.59, 12, 0.15 }, { 164.81, 12, 0.15 } }, rate, length, 1), false },
    };

    for (const auto& m : materials)
        for (const auto semitones : { 12.0f, 7.0f, 3.0f, -1.0f, -3.0f, -7.0f, -12.0f })
        {
            PitchEngine engine;
            engine.presetDefault (1, static_cast<float> (rate));
            engine.setTransposeSemitones (semitones);
            engine.setFormantFactor (1.0f, m.holdFormants);
            const auto y = run (engine, { m.x }, 512)[0];
            const auto latency = engine.inputLatency() + engine.outputLatency();
            const auto change = 20.0 * std::log10 (rms (y, 48000, 96000) / rms (m.x, 48000 - latency, 96000));
            EXPECT_NEAR (change, 0.0, 2.5) << m.name << " " << semitones;
        }
}

TEST (PitchEngine, TonesKeepTheirLevelWhereverTheirMoveFalls)
{
    // A partial moved by a fraction of a bin is read between input bins, and a straight line
    // between two bins runs under its lobe: a steady tone lost up to 0.9 dB, by where its move
    // fell. Under vibrato a partial's lobe is scaled as well as moved, and holds r times its
    // energy: vibrato notes came out 1.5-1.7 dB quieter at -7 and up to 0.9 dB louder at +7.
    // Whole-band level over two seconds against the input's.
    struct Case { double f0, depthCents, vibratoHz; int harmonics; double bound; };
    const Case cases[] = {
        { 220.0, 0.0, 5.0, 1, 0.3 },   { 440.0, 0.0, 5.0, 1, 0.3 },  { 392.0, 0.0, 5.0, 6, 0.3 },
        { 392.0, 25.0, 5.5, 6, 0.6 },  { 784.0, 50.0, 7.0, 6, 0.6 },
    };
    for (const auto& c : cases)
        for (const auto semitones : { -7.0f, -1.0f, 1.0f, 7.0f })
        {
            MovingMaterial m;
            MovingNote n;
            n.f0 = c.f0;
            n.depthCents = c.depthCents;
            n.vibratoHz = c.vibratoHz;
            n.harmonics = c.harmonics;
            m.notes.push_back (n);
            const auto length = 48000 * 3;
            const auto x = render (m, rate, length, 5);
            PitchEngine engine;
            engine.setFrameOffset (0);
            engine.presetDefault (1, static_cast<float> (rate));
            engine.setTransposeSemitones (semitones);
            const auto y = run (engine, { x }, 512)[0];
            const auto latency = engine.inputLatency() + engine.outputLatency();
            const auto change = 20.0 * std::log10 (rms (y, 24000 + latency, 96000) / rms (x, 24000, 96000));
            EXPECT_NEAR (change, 0.0, c.bound) << c.f0 << " Hz, " << c.depthCents << " c, " << c.harmonics << " harmonics, " << semitones;
        }
}

TEST (PitchEngine, ANoteWithVibratoKeepsASteadyLevel)
{
    // A partial under vibrato is swept across its lobe within a frame. In the plug-in's framing
    // that lobe is widened when shifted up; widened by the whole ratio where the lobe was mostly
    // the window's own (a slow vibrato on a low note), the partial's time envelope within each
    // frame was squeezed by r, and the frames no longer added to a steady level: a 196 Hz note
    // with 25 c of vibrato beat at the frame rate, 0.73-1.19 of its level at +7 and 0.41-1.44 at
    // +12. In a low-delay pair the block's long window shows the sweep as two peaks, one at each
    // turn, which were taken for two partials too close to resolve: a 523 Hz note with 40 c of
    // vibrato came out at 0.26-1.31 of its level at -7. The output's partial is demodulated along
    // its exact path (10 ms windows every 2.5 ms); the 90th percentile of its level over the 10th
    // must stay within the bound.
    using Sizes = FrameSizes (*) (double);
    const Sizes plugIn = FrameSizes::plugIn;
    const Sizes pair = [] (double r) { return FrameSizes::lowDelayPair (r, 0.12, 0.05); };
    struct Case { const char* framing; Sizes sizes; double f0, depthCents, vibratoHz; float semitones; double bound; };
    const Case cases[] = {
        { "plug-in", plugIn, 196.0, 25.0, 5.5, 4.0f, 1.2 },  { "plug-in", plugIn, 196.0, 25.0, 5.5, 7.0f, 1.2 },
        { "plug-in", plugIn, 196.0, 25.0, 5.5, 12.0f, 1.2 }, { "plug-in", plugIn, 392.0, 25.0, 5.5, 4.0f, 1.2 },
        { "plug-in", plugIn, 392.0, 25.0, 5.5, 7.0f, 1.2 },  { "plug-in", plugIn, 392.0, 25.0, 5.5, 12.0f, 1.2 },
        { "120/50 pair", pair, 392.0, 25.0, 5.5, -7.0f, 1.35 }, { "120/50 pair", pair, 392.0, 25.0, 5.5, 7.0f, 1.35 },
        { "120/50 pair", pair, 523.0, 40.0, 6.5, -7.0f, 1.35 }, { "120/50 pair", pair, 523.0, 40.0, 6.5, 7.0f, 1.35 },
    };
    for (const auto& c : cases)
    {
        MovingMaterial m;
        MovingNote n;
        n.f0 = c.f0;
        n.depthCents = c.depthCents;
        n.vibratoHz = c.vibratoHz;
        n.harmonics = 1;
        m.notes.push_back (n);
        const auto length = 48000 * 3;
        const auto x = render (m, rate, length, 5);
        PitchEngine engine;
        engine.setFrameOffset (0);
        engine.configure (1, c.sizes (rate));
        engine.setTransposeSemitones (c.semitones);
        const auto y = run (engine, { x }, 512)[0];
        const auto latency = engine.inputLatency() + engine.outputLatency();

        // The output's exact phase: the input's frequency times the ratio, summed.
        const auto ratio = std::pow (2.0, static_cast<double> (c.semitones) / 12.0);
        std::vector<double> phase (static_cast<std::size_t> (length), 0.0);
        for (auto i = 1; i < length; ++i)
            phase[static_cast<std::size_t> (i)] = phase[static_cast<std::size_t> (i - 1)] + 2.0 * M_PI * ratio * m.frequency (0, i / rate) / rate;
        constexpr int half = 240;
        std::vector<double> levels;
        for (auto at = 24000; at < 120000; at += 120)
        {
            double re = 0.0, im = 0.0;
            for (auto i = -half; i <= half; ++i)
            {
                const auto w = 0.5 + 0.5 * std::cos (M_PI * i / half);
                const auto v = static_cast<double> (y[static_cast<std::size_t> (at + i + latency)]);
                re += w * v * std::cos (phase[static_cast<std::size_t> (at + i)]);
                im -= w * v * std::sin (phase[static_cast<std::size_t> (at + i)]);
            }
            levels.push_back (std::hypot (re, im));
        }
        std::sort (levels.begin(), levels.end());
        const auto spread = levels[levels.size() * 9 / 10] / levels[levels.size() / 10];
        EXPECT_LT (spread, c.bound) << c.framing << ", " << c.f0 << " Hz, " << c.semitones;
    }
}

TEST (PitchEngine, NonFiniteInputIsHeardAsSilence)
{
    // A burst of NaN and infinities: finite output throughout, and once the burst has left the
    // engine's history the output is exactly what clean input gives.
    const auto length = 48000 * 2;
    const auto clean = sine (310.0, 0.3, rate, length);
    auto dirty = clean;
    for (int i = 20000; i < 20300; ++i)
        dirty[static_cast<std::size_t> (i)] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
    auto silenced = clean;
    std::fill (silenced.begin() + 20000, silenced.begin() + 20300, 0.0f);

    PitchEngine a, b;
    for (auto* e : { &a, &b })
    {
        e->setFrameOffset (0);
        e->presetDefault (1, static_cast<float> (rate));
        e->setTransposeSemitones (5.0f);
        e->setFormantFactor (1.0f, true);
    }
    const auto outDirty = run (a, { dirty }, 512)[0];
    const auto outSilenced = run (b, { silenced }, 512)[0];
    EXPECT_TRUE (std::all_of (outDirty.begin(), outDirty.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_EQ (outDirty, outSilenced);
}

TEST (PitchEngine, HugeInputDoesNotSilenceTheEngine)
{
    // Finite samples far beyond full scale: finite output throughout, and once they have left the
    // engine's history the tone comes back at its level.
    const auto length = 48000 * 2;
    const auto clean = sine (310.0, 0.3, rate, length);
    // Both on the same frame grid, so the burst is all that differs.
    PitchEngine reference;
    reference.setFrameOffset (0);
    reference.presetDefault (1, static_cast<float> (rate));
    reference.setTransposeSemitones (5.0f);
    const auto expected = rms (run (reference, { clean }, 512)[0], 60000, 30000);

    for (const auto value : { 3.0e38f, -1.0e20f, 1.0e6f })
    {
        auto loud = clean;
        std::fill (loud.begin() + 20000, loud.begin() + 20300, value);
        PitchEngine engine;
        engine.setFrameOffset (0);
        engine.presetDefault (1, static_cast<float> (rate));
        engine.setTransposeSemitones (5.0f);
        const auto out = run (engine, { loud }, 512)[0];
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return std::isfinite (v); })) << value;
        EXPECT_NEAR (rms (out, 60000, 30000), expected, 0.01 * expected) << value;
    }
}

TEST (PitchEngine, AttacksDoNotSmearAhead)
{
    // Decaying noise bursts after silence: the level in the 48 ms before each attack, relative
    // to the 52 ms after it, is below -28 dB on average and below -20 dB for every hit.
    const auto spacing = 24000;
    const auto hits = 8;
    Signal x (static_cast<std::size_t> (spacing * (hits + 1)), 0.0f);
    std::mt19937 rng (11);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (int h = 0; h < hits; ++h)
        for (int i = 0; i < 9000; ++i)
            x[static_cast<std::size_t> (spacing * h + 4000 + i)] = noise (rng) * std::exp (-static_cast<float> (i) / 1500.0f);

    // The plug-in's configuration, and a low-delay pair (0.12 s analysed, 0.05 s synthesised),
    // whose attacks sit near the end of its frames.
    for (const auto lowDelay : { false, true })
    for (const auto semitones : { -7.0f, 7.0f })
    {
        PitchEngine engine;
        if (lowDelay)
            engine.configure (1, FrameSizes::lowDelayPair (FrameSizes::plugIn (rate).block, FrameSizes::lowLatency (rate).block));
        else
            engine.presetDefault (1, static_cast<float> (rate));
        engine.setTransposeSemitones (semitones);
        const auto latency = engine.inputLatency() + engine.outputLatency();
        const auto y = run (engine, { x }, 512)[0];

        double worst = -200.0, sum = 0.0;
        int counted = 0;
        for (int h = 0; h < hits; ++h)
        {
            const auto onset = spacing * h + 4000 + latency;
            if (onset + 2496 > static_cast<int> (y.size()))
                break;
            const auto before = rms (y, onset - 2304, 2304), after = rms (y, onset, 2496);
            const auto db = 20.0 * std::log10 ((before + 1e-12) / after);
            worst = std::max (worst, db);
            sum += db;
            ++counted;
        }
        ASSERT_GT (counted, 4);
        EXPECT_LT (sum / counted, -28.0) << semitones << (lowDelay ? ", low delay" : "");
        EXPECT_LT (worst, -20.0) << semitones << (lowDelay ? ", low delay" : "");
    }
}

TEST (PitchEngine, StereoChannelsStayCoherent)
{
    // Right is left inverted and halved: the shifted right must still be the shifted left,
    // inverted and halved, whatever the phases the engine chose.
    const auto length = 48000 * 2;
    const auto left = harmonicTone (150.0, 10, rate, length, [] (double f) { return 0.2 * 150.0 / f; });
    Signal right (left.size());
    std::transform (left.begin(), left.end(), right.begin(), [] (float v) { return -0.5f * v; });

    for (const auto semitones : { -7.0f, 7.0f })
    {
        PitchEngine engine;
        engine.presetDefault (2, static_cast<float> (rate));
        engine.setTransposeSemitones (semitones);
        engine.setFormantFactor (1.0f, true);
        const auto out = run (engine, { left, right }, 512);

        double error = 0.0, energy = 0.0;
        for (std::size_t i = 24000; i < out[0].size(); ++i)
        {
            const auto expected = -0.5 * static_cast<double> (out[0][i]);
            const auto d = static_cast<double> (out[1][i]) - expected;
            error += d * d;
            energy += expected * expected;
        }
        EXPECT_GT (energy, 0.0);
        EXPECT_LT (10.0 * std::log10 (error / energy), -40.0) << semitones;
    }
}

namespace
{
/** A voice-like spectral envelope: two formants, at 700 and 1800 Hz. */
double vowel (double f)
{
    const auto formant = [] (double x, double centre, double width) { return 1.0 / (1.0 + std::pow ((x - centre) / width, 2.0)); };
    return 0.02 + 0.25 * formant (f, 700.0, 120.0) + 0.12 * formant (f, 1800.0, 180.0);
}

/** Mean absolute difference, in dB, between the output's partials and an envelope, over the
    partials between 200 and 3000 Hz; amplitudes normalised by their mean first. */
double envelopeDistance (const Signal& y, double f0, const std::function<double (double)>& envelope)
{
    std::vector<double> measured, expected;
    for (int h = 1; f0 * h < 3000.0; ++h)
    {
        const auto f = f0 * h;
        if (f < 200.0)
            continue;
        measured.push_back (20.0 * std::log10 (peakAmplitude (y, 48000, 65536, rate, f - f0 * 0.3, f + f0 * 0.3) + 1e-12));
        expected.push_back (20.0 * std::log10 (envelope (f)));
    }
    double offset = 0.0;
    for (std::size_t i = 0; i < measured.size(); ++i)
        offset += measured[i] - expected[i];
    offset /= static_cast<double> (measured.size());
    double distance = 0.0;
    for (std::size_t i = 0; i < measured.size(); ++i)
        distance += std::abs (measured[i] - expected[i] - offset);
    return distance / static_cast<double> (measured.size());
}
} // namespace

TEST (PitchEngine, FormantCompensationHoldsTheEnvelope)
{
    const auto f0 = 140.0;
    const auto length = 48000 * 3;
    const auto x = harmonicTone (f0, 60, rate, length, vowel);

    for (const auto semitones : { -7.0f, 7.0f })
    {
        const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
        const auto held = [] (double f) { return vowel (f); };
        const auto moved = [ratio] (double f) { return vowel (f / ratio); };

        for (const auto compensate : { true, false })
        {
            PitchEngine engine;
            engine.presetDefault (1, static_cast<float> (rate));
            engine.setTransposeSemitones (semitones);
            engine.setFormantFactor (1.0f, compensate);
            const auto y = run (engine, { x }, 512)[0];

            const auto toHeld = envelopeDistance (y, f0 * ratio, held);
            const auto toMoved = envelopeDistance (y, f0 * ratio, moved);
            if (compensate)
            {
                EXPECT_LT (toHeld, 2.5) << semitones;
                EXPECT_GT (toMoved, toHeld + 2.0) << semitones;
            }
            else
            {
                EXPECT_LT (toMoved, 2.5) << semitones;
                EXPECT_GT (toHeld, toMoved + 2.0) << semitones;
            }
        }
    }
}

TEST (PitchEngine, FormantCompensationFollowsAVowelThatChangesWithinTheFrame)
{
    // A voice whose vowel turns into another within 2 ms, every 0.2 s (as a vowel turns into a
    // nasal in speech), formants held. A frame of the plug-in's framing (0.12 s) that holds a
    // turn holds both vowels, and its partials keep where in the frame they sounded: each
    // stretch of the output must take the envelope of the vowel sounding there, not one
    // envelope for the whole frame. Measured in the 43 ms windows that end at a turn or begin
    // at one, as FormantCompensationHoldsTheEnvelope measures (the mean distance in dB of the
    // output's partials to the vowel's envelope), against the same windows of each vowel held
    // throughout: how much further from its envelope a vowel comes out near a turn. Frames
    // 0.12 s long still blur a turn some (1.1 and 1.2 dB shifted up, 0.8 down); with one
    // envelope for the whole frame the partials of one vowel were scaled by the other's too
    // (1.3, 1.6 and 1.1 dB in the cases below).
    const auto closed = [] (double f)
    {
        const auto formant = [] (double x, double centre, double width) { return 1.0 / (1.0 + std::pow ((x - centre) / width, 2.0)); };
        return 0.02 + 0.25 * formant (f, 300.0, 80.0) + 0.1 * formant (f, 2300.0, 150.0);
    };
    struct Case { double f0; float semitones; double bound; };
    for (const auto& c : { Case { 110.0, 7.0f, 1.2 }, Case { 75.0, 7.0f, 1.4 }, Case { 110.0, -7.0f, 0.9 } })
    {
        const auto length = static_cast<int> (rate * 2.4);
        const auto turn = static_cast<int> (rate * 0.2), ramp = static_cast<int> (rate * 0.002);
        const auto open = harmonicTone (c.f0, 80, rate, length, vowel);
        const auto shut = harmonicTone (c.f0, 80, rate, length, closed);
        Signal turning (static_cast<std::size_t> (length));
        const auto isOpen = [=] (int i) { return (i / turn) % 2 == 0; };
        for (int i = 0; i < length; ++i)
        {
            const auto into = i % turn;
            auto share = isOpen (i) ? 1.0 : 0.0; // of the open vowel
            if (i >= turn && into < ramp)
                share = isOpen (i) ? static_cast<double> (into) / ramp : 1.0 - static_cast<double> (into) / ramp;
            const auto u = static_cast<std::size_t> (i);
            turning[u] = static_cast<float> (share * static_cast<double> (open[u]) + (1.0 - share) * static_cast<double> (shut[u]));
        }

        int latency = 0;
        const auto shifted = [&] (const Signal& x)
        {
            PitchEngine engine;
            engine.setFrameOffset (0);
            engine.presetDefault (1, static_cast<float> (rate));
            engine.setTransposeSemitones (c.semitones);
            engine.setFormantFactor (1.0f, true);
            latency = engine.inputLatency() + engine.outputLatency();
            auto padded = x;
            padded.resize (static_cast<std::size_t> (length + latency), 0.0f);
            return run (engine, { padded }, 512)[0];
        };
        const auto y = shifted (turning), heldOpen = shifted (open), heldShut = shifted (shut);

        const auto f0 = c.f0 * std::pow (2.0, static_cast<double> (c.semitones) / 12.0);
        constexpr int window = 2048;
        const auto distance = [&] (const Signal& out, int start, const std::function<double (double)>& envelope)
        {
            std::vector<double> measured, expected;
            for (int h = 1; f0 * h < 3000.0; ++h)
                if (f0 * h >= 200.0)
                {
                    measured.push_back (20.0 * std::log10 (peakAmplitude (out, start + latency, window, rate, f0 * (h - 0.3), f0 * (h + 0.3)) + 1e-12));
                    expected.push_back (20.0 * std::log10 (envelope (f0 * h)));
                }
            double offset = 0.0;
            for (std::size_t i = 0; i < measured.size(); ++i)
                offset += (measured[i] - expected[i]) / static_cast<double> (measured.size());
            double d = 0.0;
            for (std::size_t i = 0; i < measured.size(); ++i)
                d += std::abs (measured[i] - expected[i] - offset) / static_cast<double> (measured.size());
            return d;
        };
        double further = 0.0;
        int windows = 0;
        for (int segment = 2; (segment + 1) * turn <= length; ++segment)
            for (const auto start : { segment * turn + ramp, (segment + 1) * turn - window })
            {
                const auto opens = isOpen (segment * turn);
                const auto envelope = opens ? std::function<double (double)> (vowel) : std::function<double (double)> (closed);
                further += distance (y, start, envelope) - distance (opens ? heldOpen : heldShut, start, envelope);
                ++windows;
            }
        EXPECT_LT (further / windows, c.bound) << c.f0 << " Hz, " << c.semitones;
    }
}

TEST (PitchEngine, InstancesCanBePreparedOnSeveralThreadsAtOnce)
{
    // Hosts prepare several instances at once; FFT planning is serialised inside the engine.
    std::vector<std::thread> threads;
    std::atomic<int> working { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &working]
        {
            for (int i = 0; i < 10; ++i)
            {
                PitchEngine engine;
                engine.presetDefault (1 + (t + i) % 2, (i % 3 == 0) ? 44100.0f : (i % 3 == 1 ? 48000.0f : 96000.0f));
                engine.setTransposeSemitones (7.0f);
                const auto x = sine (440.0, 0.3, 48000.0, 8192);
                Signal y (x.size());
                const float* in[] = { x.data(), x.data() };
                float* out[] = { y.data(), y.data() };
                engine.process (in, 8192, out, 8192);
                if (std::all_of (y.begin(), y.end(), [] (float v) { return std::isfinite (v); }))
                    ++working;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (working.load(), 40);
}

TEST (PitchEngine, ProcessAllocatesNothing)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    // Every rate a host may pick, including ones whose block length is odd or has large prime
    // factors, with a full transposition sweep and the formant flag toggling; and the
    // low-latency configuration and a low-delay pair (its frequency frame too) at 48 kHz.
    struct Case { double sampleRate; int synthesis; }; // synthesis: 0 the plug-in's, -1 low latency, else a pair
    const Case cases[] = { { 48000.0, 0 }, { 44100.0, 0 }, { 11025.0, 0 }, { 22051.0, 0 }, { 96000.0, 0 }, { 192000.0, 0 },
                           { 48000.0, -1 }, { 48000.0, 2400 } };
    for (const auto [sampleRate, synthesis] : cases)
    {
        PitchEngine engine;
        if (synthesis == 0)
            engine.presetDefault (2, static_cast<float> (sampleRate));
        else if (synthesis < 0)
            engine.presetLowLatency (2, static_cast<float> (sampleRate));
        else
            engine.configure (2, FrameSizes::lowDelayPair (FrameSizes::plugIn (sampleRate).block, synthesis));
        const auto length = static_cast<int> (sampleRate);
        const auto left = harmonicTone (200.0, 20, sampleRate, length, [] (double) { return 0.05; });
        const auto right = sine (333.0, 0.2, sampleRate, length);
        std::vector<Signal> out (2, Signal (static_cast<std::size_t> (length)));

        AllocationScope scope;
        for (int start = 0, block = 0; start < length; start += 512, ++block)
        {
            const auto n = std::min (512, length - start);
            engine.setTransposeSemitones (-12.0f + 24.0f * static_cast<float> (start) / static_cast<float> (length));
            engine.setFormantFactor (1.0f, (block / 10) % 2 == 0);
            const float* in[] = { left.data() + start, right.data() + start };
            float* o[] = { out[0].data() + start, out[1].data() + start };
            engine.process (in, n, o, n);
        }
        EXPECT_EQ (scope.allocations(), 0) << sampleRate << ", " << synthesis;
        EXPECT_EQ (scope.frees(), 0) << sampleRate << ", " << synthesis;
    }
}

// ---------------------------------------------------------------------------------------------
// The engine's units on their own.

#include "engine/FormantEnvelope.h"
#include "engine/Framing.h"
#include "engine/OnsetGate.h"
#include "engine/PeakMap.h"
#include "engine/PhaseLocker.h"

namespace
{
struct Spectrum
{
    std::vector<float> magnitude, phase;
};

/** Zero-phase Hann-windowed spectrum of `frame` (block samples) at FFT size n. */
Spectrum spectrumOf (const Signal& frame, int n)
{
    Framing framing;
    framing.prepare (1, static_cast<int> (frame.size()), static_cast<int> (frame.size()) / 4, n);
    RealFft fft;
    fft.prepare (n);
    AlignedArray<float> time;
    AlignedArray<Complex> spectrum;
    time.allocate (static_cast<std::size_t> (n));
    spectrum.allocate (static_cast<std::size_t> (n / 2 + 1));
    framing.analysisFrame (frame.data(), time.data());
    fft.forward (time.data(), spectrum.data());

    Spectrum s;
    for (int k = 0; k <= n / 2; ++k)
    {
        s.magnitude.push_back (std::hypot (spectrum[static_cast<std::size_t> (k)][0], spectrum[static_cast<std::size_t> (k)][1]));
        s.phase.push_back (std::atan2 (spectrum[static_cast<std::size_t> (k)][1], spectrum[static_cast<std::size_t> (k)][0]));
    }
    return s;
}
} // namespace

TEST (Framing, TheMovingFrameTakenEarlyIsTheSameTransformInput)
{
    // The engine transforms the next frame's moving frame before the frame is due, from the
    // samples already in: its transform input must be the frame's own, value for value, and the
    // window must leave the newest samples out, or there is nothing to take early.
    const auto sizes = FrameSizes::plugIn (rate);
    Framing framing;
    framing.prepare (1, sizes.block, sizes.interval, sizes.block, sizes.synthesis, sizes.moving);
    ASSERT_TRUE (framing.hasMovingFrame());
    const auto unread = framing.movingUnreadSamples();
    EXPECT_GE (unread, sizes.interval / 2);
    EXPECT_LT (unread, sizes.block / 2);

    const auto length = 2 * sizes.block;
    const auto x = harmonicTone (173.0, 12, rate, length, [] (double hz) { return 0.3 / (1.0 + hz / 500.0); });
    const auto end = length - 3;
    Signal due (static_cast<std::size_t> (sizes.block)), early (static_cast<std::size_t> (sizes.block));
    framing.movingFrame (x.data() + end - sizes.block, due.data());
    for (const auto ahead : { 1, unread / 2, unread })
    {
        framing.movingFrame (x.data() + end - sizes.block - ahead, early.data(), ahead);
        EXPECT_EQ (early, due) << ahead << " early";
    }
    framing.movingFrame (x.data() + end - sizes.block - 1, early.data());
    EXPECT_NE (early, due) << "a frame a sample off";
}

TEST (Framing, UnchangedFramesGiveTheInputOneBlockLater)
{
    // Analysis, a transform round trip and overlap-add, with no change in between: the input
    // comes out one block later, or, in a low-delay pair, one synthesis frame later. Frames
    // taken through the moving frame's window instead add up to the input through the same
    // synthesis window too, so a partial's bins may come from either in one output spectrum.
    struct Case { int interval, synthesis, latency, moving; };
    for (const auto& c : { Case { 240, 0, 960, 0 }, Case { 100, 400, 400, 0 }, Case { 160, 480, 480, 0 },
                           Case { 240, 0, 960, 3 }, Case { 240, 0, 960, 2 }, Case { 160, 480, 480, 3 }, Case { 100, 400, 400, 3 } })
    {
        const int block = 960, interval = c.interval, n = 960;
        Framing framing;
        framing.prepare (1, block, interval, n, c.synthesis, c.moving);
        ASSERT_EQ (framing.latency(), c.latency);
        ASSERT_EQ (framing.hasMovingFrame(), c.moving > 0);
        // The moving frame's window lies within its own intervals about the frame's centre (the
        // block's middle, or in a pair the synthesis frame's).
        for (int i = 0; i < block && c.moving > 0; ++i)
            ASSERT_EQ (framing.movingFrameWindow()[i] > 0.0f, std::abs (i - framing.centreSample()) < c.moving * interval / 2)
                << i << ", synthesis " << c.synthesis << ", moving " << c.moving;
        RealFft fft;
        fft.prepare (n);
        AlignedArray<float> time;
        AlignedArray<Complex> spectrum;
        time.allocate (n);
        spectrum.allocate (n / 2 + 1);

        const auto x = sine (1234.5, 0.5, rate, interval * 80);
        Signal y (x.size(), 0.0f);
        Signal frame (block);
        for (int start = 0; start < static_cast<int> (x.size()); start += interval)
        {
            framing.write (0, x.data() + start, interval);
            framing.advance (interval);
            framing.unroll (0, frame.data());
            if (c.moving > 0)
                framing.movingFrame (frame.data(), time.data());
            else
                framing.analysisFrame (frame.data(), time.data());
            fft.forward (time.data(), spectrum.data());
            fft.inverse (spectrum.data(), time.data());
            framing.overlapAdd (0, time.data());
            framing.read (0, y.data() + start, interval, interval);
        }
        for (int i = block; i < static_cast<int> (x.size()); ++i)
            ASSERT_NEAR (y[static_cast<std::size_t> (i)], x[static_cast<std::size_t> (i - c.latency)], 1e-5f)
                << i << ", synthesis " << c.synthesis << ", moving " << c.moving;
    }
}

TEST (PeakMap, MovesAPartialsLobeToItsTransposedFrequency)
{
    // A 1000 Hz tone: its peak, from the phase advance, is at 1000 Hz; at a ratio of 1.5 the
    // region anchored nearest 1500 Hz reads the input around 1000 Hz, lobe shape kept.
    const int block = FrameSizes::plugIn (rate).block, n = block;
    const auto x = sine (1000.0, 0.5, rate, block);
    const auto s = spectrumOf (x, n);
    const auto nb = n / 2 + 1;
    const auto f = 1000.0 / rate * 2.0 * M_PI;
    std::vector<float> frequency (static_cast<std::size_t> (nb), static_cast<float> (f)); // as the phase advance reports

    PeakMap map;
    map.prepare (nb);
    map.map (s.magnitude.data(), frequency.data(), n, 1.5f);

    const auto peakBin = 1000.0 * n / rate;       // 120
    const auto targetBin = 1500.0 * n / rate;     // 180
    int region = -1;
    for (int r = 0; r < map.regions(); ++r)
        if (map.regionStart (r) <= static_cast<int> (targetBin) && static_cast<int> (targetBin) <= map.regionEnd (r))
            region = r;
    ASSERT_GE (region, 0);
    EXPECT_EQ (map.regionAnchor (region), static_cast<int> (std::lround (targetBin)));
    for (int d = -2; d <= 2; ++d)
        EXPECT_NEAR (map.source (static_cast<int> (targetBin) + d), peakBin + d, 1e-3) << d;

    EXPECT_FALSE (map.regionFree (region)) << "a lone partial is moved rigidly and anchored";

    // Two partials 1.5 bins apart make one crowded peak: that region is scaled (b reads b / r)
    // and left free.
    const auto pair = [&]
    {
        Signal y (static_cast<std::size_t> (block));
        const auto a = sine (1000.0, 0.5, rate, block), b = sine (1000.0 + 1.5 * rate / n, 0.5, rate, block, 1.0);
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = a[i] + b[i];
        return y;
    }();
    const auto p = spectrumOf (pair, n);
    std::vector<float> mixed (static_cast<std::size_t> (nb), static_cast<float> (f));
    for (int k = 121; k < nb; ++k)
        mixed[static_cast<std::size_t> (k)] = static_cast<float> ((1000.0 + 1.5 * rate / n) / rate * 2.0 * M_PI);
    map.map (p.magnitude.data(), mixed.data(), n, 1.5f);
    region = -1;
    for (int r = 0; r < map.regions(); ++r)
        if (map.regionStart (r) <= 182 && 182 <= map.regionEnd (r))
            region = r;
    ASSERT_GE (region, 0);
    EXPECT_TRUE (map.regionFree (region));
    EXPECT_NEAR (map.source (182), 182.0 / 1.5, 1e-3);

    // No peaks at all (silence): plain scaling, b reads b / r, nothing beyond the top bin.
    std::vector<float> silent (static_cast<std::size_t> (nb), 0.0f);
    map.map (silent.data(), frequency.data(), n, 0.5f);
    EXPECT_EQ (map.regions(), 0);
    EXPECT_FLOAT_EQ (map.source (100), 200.0f);
    EXPECT_LT (map.source (nb - 1), 0.0f);
}

TEST (PeakMap, AMovingPartialIsOnePartialAndAPairInOneLobeIsTwo)
{
    // Per-bin frequencies as the engine reads them: from the phase advance between frames an
    // interval apart, frame after frame. A partial that glides (a voice's harmonic under
    // intonation) spreads its lobe's frequencies outwards on both sides; one under vibrato, or
    // a glide that turns, pulls only the side it came from, much as a second partial in the
    // lobe pulls the side it stands on, but it keeps its level as it moves, while two partials
    // in one lobe beat. The moving partials are moved rigidly and anchored, the pairs left free.
    const auto sizes = FrameSizes::plugIn (rate);
    const int block = sizes.block, n = block, interval = sizes.interval, nb = n / 2 + 1;
    const auto regionAt = [] (const PeakMap& map, int bin)
    {
        for (int r = 0; r < map.regions(); ++r)
            if (map.regionStart (r) <= bin && bin <= map.regionEnd (r))
                return r;
        return -1;
    };
    // The magnitudes of the frame `frame` intervals in, and its frequencies from the frame before.
    const auto analysed = [&] (const Signal& x, int frame)
    {
        const auto first = spectrumOf (Signal (x.begin() + (frame - 1) * interval, x.begin() + (frame - 1) * interval + block), n);
        const auto second = spectrumOf (Signal (x.begin() + frame * interval, x.begin() + frame * interval + block), n);
        std::vector<float> frequency (static_cast<std::size_t> (nb));
        for (int k = 0; k < nb; ++k)
        {
            const auto expected = 2.0 * M_PI * k * interval / n;
            const auto deviation = std::remainder (static_cast<double> (second.phase[static_cast<std::size_t> (k)] - first.phase[static_cast<std::size_t> (k)]) - expected, 2.0 * M_PI);
            frequency[static_cast<std::size_t> (k)] = static_cast<float> (2.0 * M_PI * k / n + deviation / interval);
        }
        return std::pair { second.magnitude, frequency };
    };

    // Frames one to four are mapped, as the engine maps them (a crowded peak remembered for a
    // block); the fourth is looked at, its centre `centre` seconds in.
    const auto frames = (block + interval - 1) / interval;
    const auto centre = static_cast<double> (frames * interval + block / 2) / rate;
    const auto vibrato = [centre] (double f, double cents, double hz, double phaseAtCentre)
    {
        return [=] (double t) { return f * std::pow (2.0, cents / 1200.0 * std::sin (2.0 * M_PI * hz * (t - centre) + phaseAtCentre)); };
    };
    struct Case { const char* name; std::function<double (double)> frequency; double second; bool free; };
    const Case cases[] = {
        // Harmonics 3, 5 and 8 of a voice gliding 88 Hz/s (120 +- 20 Hz at 0.7 Hz).
        { "600 Hz gliding 264 Hz/s", [] (double t) { return 600.0 + 264.0 * t; }, 0.0, false },
        { "600 Hz gliding 440 Hz/s", [] (double t) { return 600.0 + 440.0 * t; }, 0.0, false },
        { "960 Hz gliding -704 Hz/s", [] (double t) { return 960.0 - 704.0 * t; }, 0.0, false },
        // Harmonics of a 392 Hz note under a 25 c vibrato at 5.5 Hz, at the top and the bottom
        // of its swing.
        { "392 Hz, vibrato at its top", vibrato (392.0, 25.0, 5.5, 0.5 * M_PI), 0.0, false },
        { "784 Hz, vibrato at its top", vibrato (784.0, 25.0, 5.5, 0.5 * M_PI), 0.0, false },
        { "784 Hz, vibrato rising", vibrato (784.0, 25.0, 5.5, 0.0), 0.0, false },
        // A bend up by 40 Hz and back within 0.2 s, turning at the frame's centre.
        { "800 Hz bent up and back", [centre] (double t) { const auto u = (t - centre) / 0.1; return 840.0 - 40.0 * u * u; }, 0.0, false },
        { "1000 Hz and 1012.5 Hz (1.5 bins)", [] (double) { return 1000.0; }, 1012.5, true },
        { "1000 Hz and 1006.7 Hz (0.8 bins)", [] (double) { return 1000.0; }, 1006.7, true },
    };
    for (const auto& c : cases)
    {
        Signal x (static_cast<std::size_t> (block + frames * interval));
        double phase = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            phase += 2.0 * M_PI * c.frequency (t) / rate;
            x[i] = static_cast<float> (0.5 * std::sin (phase) + (c.second > 0.0 ? 0.5 * std::sin (2.0 * M_PI * c.second * t + 1.0) : 0.0));
        }
        PeakMap map;
        map.prepare (nb, frames);
        for (auto frame = 1; frame <= frames; ++frame)
        {
            const auto [magnitude, frequency] = analysed (x, frame);
            map.map (magnitude.data(), frequency.data(), n, 1.5f);
        }

        // The partial's frequency at the centre of the frame, moved by 1.5.
        const auto target = static_cast<int> (std::lround (1.5 * c.frequency (centre) * n / rate));
        const auto region = regionAt (map, target);
        ASSERT_GE (region, 0) << c.name;
        EXPECT_EQ (map.regionFree (region), c.free) << c.name;
    }
}

TEST (PhaseLocker, AnchorsAdvanceByTheirFrequencyAndNeighboursKeepInputSteps)
{
    const int nb = 64, interval = 100;
    PeakMap map;
    map.prepare (nb);
    std::vector<float> magnitude (static_cast<std::size_t> (nb), 0.01f);
    magnitude[20] = 1.0f;
    std::vector<float> frequency (static_cast<std::size_t> (nb), 0.2f);
    map.map (magnitude.data(), frequency.data(), 128, 1.0f + 1e-6f);

    std::vector<float> inputPhase (static_cast<std::size_t> (nb));
    for (int k = 0; k < nb; ++k)
        inputPhase[static_cast<std::size_t> (k)] = fastmath::wrapPhase (0.3f * static_cast<float> (k) + 1.0f);

    PhaseLocker locker;
    locker.prepare (nb, interval);
    std::fill (locker.frequencies(), locker.frequencies() + nb, 0.2f);
    locker.lock (map, inputPhase.data(), magnitude.data(), true);
    const std::vector<float> first (locker.phases(), locker.phases() + nb);
    locker.endFrame();
    std::fill (locker.frequencies(), locker.frequencies() + nb, 0.2f);
    locker.lock (map, inputPhase.data(), magnitude.data(), true);

    // The anchor (the loudest bin) moved by interval × frequency; every neighbour kept its step.
    EXPECT_NEAR (fastmath::wrapPhase (locker.phases()[20] - first[20]), fastmath::wrapPhase (100.0f * 0.2f), 1e-4f);
    for (int b = 1; b < nb; ++b)
        EXPECT_NEAR (fastmath::wrapPhase (locker.phases()[b] - locker.phases()[b - 1]), fastmath::wrapPhase (0.3f), 1e-4f) << b;
}

TEST (FormantEnvelope, FindsTheFormantsOfVowelsLowAndHigh)
{
    // Harmonics of a low to a high voice shaped by formants at 700 and 1800 Hz: the envelope peaks
    // there and follows the shaping between 200 and 3000 Hz (mean and worst error in dB; the worst
    // is in the deep gap between the formants, which sparse harmonics cannot show). A lifter too
    // fine for the voice puts its harmonics into the envelope; one too coarse blurs the formants.
    // Above 220 Hz the harmonics straddle the formants, so only the shape is checked.
    struct Case { double f0; bool peaksShow; double mean; double worst; };
    for (const auto& c : { Case { 110.0, true, 1.5, 5.0 }, Case { 140.0, true, 2.5, 8.0 }, Case { 220.0, true, 6.0, 15.0 },
                           Case { 330.0, false, 7.5, 30.0 }, Case { 440.0, false, 8.0, 30.0 } })
    {
        const int block = FrameSizes::plugIn (rate).block, n = block;
        const auto x = harmonicTone (c.f0, 60, rate, block, vowel);
        FormantEnvelope envelope;
        envelope.prepare (block, n);
        const float* frames[] = { x.data() };
        envelope.measure (frames, 1);

        const auto binOf = [&] (double hz) { return static_cast<float> (hz * n / rate); };
        const auto db = [&] (double hz) { return 20.0 / std::log (10.0) * static_cast<double> (envelope.at (binOf (hz))); };

        double best = -1e9, bestHz = 0.0;
        for (double hz = 400.0; hz < 1200.0; hz += 5.0)
            if (db (hz) > best)
            {
                best = db (hz);
                bestHz = hz;
            }
        if (c.peaksShow)
        {
            EXPECT_NEAR (bestHz, 700.0, 80.0) << c.f0;
            EXPECT_GT (db (1800.0), db (1300.0) + 3.0) << c.f0 << ": the second formant stands out";
        }

        double offset = 0.0;
        int count = 0;
        for (double hz = 200.0; hz < 3000.0; hz += 50.0, ++count)
            offset += db (hz) - 20.0 * std::log10 (vowel (hz));
        offset /= count;
        double worst = 0.0, mean = 0.0;
        for (double hz = 200.0; hz < 3000.0; hz += 50.0)
        {
            const auto error = std::abs (db (hz) - 20.0 * std::log10 (vowel (hz)) - offset);
            worst = std::max (worst, error);
            mean += error / count;
        }
        EXPECT_LT (mean, c.mean) << c.f0;
        EXPECT_LT (worst, c.worst) << c.f0;
    }
}

TEST (FormantEnvelope, MeasuredEarlyFromTheSameSamplesItIsTheSame)
{
    // The engine measures a frame's envelope before the frame is due, from the samples already
    // in: it must be exactly the envelope of the frame itself. A vowel in one channel and a
    // brighter one swelling in the other, so that other samples give another envelope; the
    // plug-in's framing and the low-latency one.
    for (const auto& sizes : { FrameSizes::plugIn (rate), FrameSizes::lowLatency (rate) })
    {
        const auto block = sizes.block;
        const auto n = 2 * block;
        const auto length = 2 * block;
        const auto x = harmonicTone (130.0, 40, rate, length, [] (double hz) { return vowel (hz) * (1.0 + hz / 4000.0); });
        auto y = x;
        for (int i = 0; i < length; ++i)
            y[static_cast<std::size_t> (i)] *= 0.3f + static_cast<float> (i) / static_cast<float> (length);

        FormantEnvelope due, early;
        due.prepare (block, n);
        early.prepare (block, n);
        const auto unread = due.unreadSamples();
        ASSERT_GT (unread, 0);
        const auto end = length - 7; // the frame is due with sample end - 1 its newest
        const float* frames[] = { x.data() + end - block, y.data() + end - block };
        due.measure (frames, 2);
        for (const auto ahead : { 1, unread / 2, unread })
        {
            const float* earlier[] = { x.data() + end - block - ahead, y.data() + end - block - ahead };
            early.measure (earlier, 2, ahead);
            for (int k = 0; k <= n / 2; k += 7)
                ASSERT_EQ (early.at (static_cast<float> (k)), due.at (static_cast<float> (k))) << "block " << block << ", " << ahead << " early, bin " << k;
        }
        // A frame measured off by a sample is measured on other samples: the check above can tell.
        const float* shifted[] = { x.data() + end - block - 1, y.data() + end - block - 1 };
        early.measure (shifted, 2, 0);
        auto differs = false;
        for (int k = 0; k <= n / 2; ++k)
            differs = differs || early.at (static_cast<float> (k)) != due.at (static_cast<float> (k));
        EXPECT_TRUE (differs);
    }
}

TEST (OnsetGate, FindsTheAttackAndHoldsTheOutputAheadOfIt)
{
    const auto sizes = FrameSizes::plugIn (rate);
    const int block = sizes.block, n = block, interval = sizes.interval;
    Signal frame (static_cast<std::size_t> (block), 0.0f);
    std::mt19937 rng (2);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (int i = 3001; i < block; ++i)
        frame[static_cast<std::size_t> (i)] = noise (rng);

    OnsetGate gate;
    gate.prepare (block, n, interval);
    const float* frames[] = { frame.data() };
    const auto onset = gate.find (frames, 1);
    EXPECT_NEAR (onset, 3001, 2);

    // Steady noise throughout: no attack.
    Signal steady (static_cast<std::size_t> (block));
    for (auto& v : steady)
        v = noise (rng);
    const float* steadyFrames[] = { steady.data() };
    EXPECT_EQ (gate.find (steadyFrames, 1), -1);

    // Steady partials beating against each other, frame after frame (one every interval, the
    // history running on): never an attack, wherever a frame starts in the beat. A pluck on
    // them is found.
    struct Beat { const char* name; std::vector<Note> notes; };
    for (const auto& b : { Beat { "233 + 311 Hz (78 Hz beat)", { { 233.08, 1, 0.25 }, { 311.13, 1, 0.25 } } },
                           Beat { "55 + 58 Hz (3 Hz beat)", { { 55.0, 1, 0.25 }, { 58.27, 1, 0.25 } } },
                           Beat { "harmonic minor triad 131 Hz", { { 130.81, 6, 0.15 }, { 155.56, 6, 0.15 }, { 196.0, 6, 0.15 } } } })
    {
        const auto stream = chord (b.notes, rate, 48000 * 4, 6);
        auto plucked = stream;
        const auto attack = 48000 * 3 + 100;
        for (int i = 0; attack + i < 48000 * 4; ++i)
            plucked[static_cast<std::size_t> (attack + i)] += 3.0f * std::exp (-static_cast<float> (i) / 4000.0f) * std::sin (0.2f * static_cast<float> (i));

        OnsetGate beats, pluck;
        beats.prepare (block, n, interval);
        pluck.prepare (block, n, interval);
        int falseAttacks = 0, found = 0;
        for (int end = block; end <= 48000 * 4; end += interval)
        {
            const float* a[] = { stream.data() + end - block };
            const float* p[] = { plucked.data() + end - block };
            // The first frame starts with the stream, an attack from silence.
            if (beats.find (a, 1) >= 0 && end > block)
                ++falseAttacks;
            if (end > attack && end - block <= attack && pluck.find (p, 1) >= 0)
                ++found;
            else if (end <= attack)
                pluck.find (p, 1);
        }
        EXPECT_EQ (falseAttacks, 0) << b.name;
        EXPECT_GE (found, 3) << b.name << ": the pluck is an attack in the frames that hold it";
    }

    // An output frame with energy smeared ahead of the attack: held to the input's (silent)
    // level there, untouched from the attack on.
    Framing framing;
    framing.prepare (1, block, interval, n);
    AlignedArray<float> output;
    output.allocate (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        output[static_cast<std::size_t> (i)] = static_cast<float> (n) * 0.1f;
    gate.gate (frame.data(), framing.analysisWindow(), output.data(), onset);
    const auto rotated = [&] (int i) { return static_cast<std::size_t> (i < block / 2 ? i - block / 2 + n : i - block / 2); };
    EXPECT_LT (std::abs (output[rotated (1000)]), 1e-6f * static_cast<float> (n));
    EXPECT_FLOAT_EQ (output[rotated (onset)], static_cast<float> (n) * 0.1f);
    EXPECT_FLOAT_EQ (output[rotated (block - 1)], static_cast<float> (n) * 0.1f);
}
