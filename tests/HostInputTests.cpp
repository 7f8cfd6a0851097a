// What hosts do to the processor beyond the polite path: bypass, bad input, odd block sizes,
// re-preparation mid-stream; and whether its output is deterministic and aligned.

#include "PluginProcessor.h"
#include "support/Harness.h"
#include "measure/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>

using namespace vorlan::measure;
using namespace vorlan::test;

namespace
{
constexpr double rate = 48000.0;

Signal noise (int length, double amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    Signal x (static_cast<std::size_t> (length));
    for (auto& v : x)
        v = static_cast<float> (amplitude) * uniform (random);
    return x;
}

/** A tone with some noise under it: partials to shift and a broadband floor. */
Signal music (int length, unsigned seed)
{
    auto x = harmonicTone (110.0, 30, rate, length, [] (double f) { return 0.3 / std::sqrt (f / 110.0); });
    const auto n = noise (length, 0.02, seed);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * x[i] + n[i];
    return x;
}

Signal delayed (const Signal& x, int samples)
{
    Signal y (x.size(), 0.0f);
    for (std::size_t i = static_cast<std::size_t> (samples); i < x.size(); ++i)
        y[i] = x[i - static_cast<std::size_t> (samples)];
    return y;
}

float peakDifference (const Signal& a, const Signal& b, std::size_t from = 0, std::size_t to = std::numeric_limits<std::size_t>::max())
{
    auto worst = 0.0f;
    for (std::size_t i = from; i < std::min ({ a.size(), b.size(), to }); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

double dBFS (double amplitude)
{
    return 20.0 * std::log10 (std::max (amplitude, 1e-30));
}

void expectFiniteAndWithinCeiling (const std::vector<Signal>& out, const char* what)
{
    for (const auto& channel : out)
        for (std::size_t i = 0; i < channel.size(); ++i)
            if (! (std::abs (channel[i]) <= 0.99f))
            {
                ADD_FAILURE() << what << ": sample " << i << " is " << channel[i];
                return;
            }
}

int everyBlock (int) { return 512; }
} // namespace

//==============================================================================
// The host's bypass

TEST (Bypass, GivesTheInputDelayedByTheReportedLatency)
{
    struct Case { const char* name; int channels; int prepared; std::function<int (int)> size; };
    const Case cases[] = {
        { "stereo, prepared blocks", 2, 512, everyBlock },
        { "mono, single samples", 1, 512, [] (int) { return 1; } },
        { "stereo, blocks far larger than prepared", 2, 128, [] (int) { return 12000; } },
        { "stereo, ragged blocks with empty ones", 2, 512, [] (int i) { return (i * 7919) % 601; } },
    };

    for (const auto& c : cases)
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", 7.0f);
        setParameter (p, "FORMANT", 1.0f);
        prepare (p, c.channels, rate, c.prepared);
        const auto latency = p.getLatencySamples();

        std::vector<Signal> input;
        for (int ch = 0; ch < c.channels; ++ch)
            input.push_back (noise (48000, 0.5, static_cast<unsigned> (ch + 1)));

        const auto out = process (p, input, BlockPlan { c.size, {}, [] (int) { return true; } });
        for (std::size_t ch = 0; ch < input.size(); ++ch)
            EXPECT_EQ (peakDifference (out[ch], delayed (input[ch], latency)), 0.0f) << c.name << ", channel " << ch;
    }
}

TEST (Bypass, SwitchingKeepsTimeAndNeverReplaysAudioFromBeforeTheBypass)
{
    // SHIFT 0 with DRIFT on: the engine really transposes (by the drift), and the output stage
    // is neutral, so a never-bypassed run is the exact reference once the bypass is over.
    auto setUp = [] (VORLANAudioProcessor& p)
    {
        setParameter (p, "DRIFT", 1.0f);
        prepare (p, 2, rate, 512);
    };
    VORLANAudioProcessor reference, switched;
    setUp (reference);
    setUp (switched);
    const auto latency = switched.getLatencySamples();

    // The input changes while bypassed, so audio kept from before the bypass would show.
    const auto length = 48000 * 3;
    auto left = music (length, 1), right = music (length, 2);
    for (std::size_t i = 48000; i < static_cast<std::size_t> (length); ++i)
    {
        left[i] *= -0.5f;
        right[i] = 0.3f * std::sin (static_cast<float> (i) * 0.05f);
    }

    const auto expected = process (reference, { left, right }, 512);
    const auto bypassFrom = 40, bypassTo = 120; // blocks
    const auto out = process (switched, { left, right }, BlockPlan { everyBlock, {}, [&] (int i) { return i >= bypassFrom && i < bypassTo; } });

    const auto on = static_cast<std::size_t> (bypassFrom * 512), off = static_cast<std::size_t> (bypassTo * 512);
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        const auto& in = ch == 0 ? left : right;
        EXPECT_EQ (peakDifference (out[ch], expected[ch], 0, on), 0.0f) << "before the bypass, channel " << ch;
        EXPECT_EQ (peakDifference (out[ch], delayed (in, latency), on, off), 0.0f) << "while bypassed, channel " << ch;
        EXPECT_EQ (peakDifference (out[ch], expected[ch], off), 0.0f) << "after the bypass, channel " << ch;
    }
}

TEST (Bypass, LinesUpWithProcessedAudio)
{
    // A click comes out at the same sample whether the plug-in is bypassed or shifting.
    const auto length = 48000;
    Signal click (static_cast<std::size_t> (length), 0.0f);
    click[10000] = 0.9f;

    for (const auto shift : { -7.0f, 0.0f, 7.0f })
    {
        VORLANAudioProcessor processed, bypassed;
        for (auto* p : { &processed, &bypassed })
        {
            setParameter (*p, "SHIFT", shift);
            prepare (*p, 1, rate, 512);
        }
        const auto wet = process (processed, { click }, 512);
        const auto dry = process (bypassed, { click }, BlockPlan { everyBlock, {}, [] (int) { return true; } });
        EXPECT_EQ (envelopePeak (dry[0]), 10000 + bypassed.getLatencySamples()) << shift;
        EXPECT_NEAR (envelopePeak (wet[0]), envelopePeak (dry[0]), 2) << shift;
    }
}

//==============================================================================
// Bad host input

TEST (HostInput, MisbehavingHostsGetFiniteBoundedOutputAndRecover)
{
    const auto length = 48000 * 3;
    const auto clean = music (length, 7);

    // What a polite host gets: blocks of 512 of the given input.
    auto politeRun = [&] (float shift, const Signal& input)
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", shift);
        prepare (p, 1, rate, 512);
        return process (p, { input }, 512)[0];
    };

    using Edit = std::function<void (Signal&)>;
    struct Case
    {
        const char* name;
        Edit damage;  // what the host does to the samples
        Edit heardAs; // the input a polite host would give for the same output (none: see below)
        int prepared;
        std::function<int (int)> size;
    };

    auto burst = [] (float value) -> Edit
    {
        return [value] (Signal& x) { std::fill (x.begin() + 20000, x.begin() + 20300, value); };
    };
    constexpr auto inf = std::numeric_limits<float>::infinity();

    const Case cases[] = {
        { "NaN burst", burst (std::numeric_limits<float>::quiet_NaN()), burst (0.0f), 512, everyBlock },
        { "+Inf burst", burst (inf), burst (0.0f), 512, everyBlock },
        { "-Inf burst", burst (-inf), burst (0.0f), 512, everyBlock },
        { "huge samples", burst (3.0e38f), {}, 512, everyBlock },
        { "empty blocks between the others", {}, [] (Signal&) {}, 512, [] (int i) { return i % 3 == 1 ? 0 : 512; } },
        { "blocks 100 times the prepared size", {}, [] (Signal&) {}, 512, [] (int) { return 51200; } },
        { "prepared for 0 samples per block", {}, [] (Signal&) {}, 0, everyBlock },
        { "single samples", {}, [] (Signal&) {}, 512, [] (int) { return 1; } },
    };

    for (const auto shift : { -12.0f, 7.0f })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", SHIFT " << shift);
            auto input = clean;
            if (c.damage)
                c.damage (input);

            VORLANAudioProcessor p;
            setParameter (p, "SHIFT", shift);
            prepare (p, 1, rate, c.prepared);
            const auto out = process (p, { input }, BlockPlan { c.size, {}, {} })[0];
            expectFiniteAndWithinCeiling ({ out }, c.name);

            if (c.heardAs)
            {
                auto heard = clean;
                c.heardAs (heard);
                EXPECT_LE (peakDifference (out, politeRun (shift, heard)), 1e-6f);
            }
            else
            {
                // Once the burst has left the engine's history, and the output stage's slow follower
                // (100 ms) has come down from 80 dB over full scale, the sound is back at its level
                // (not to the sample: partial phases carried through the burst differ).
                const auto expected = rms (politeRun (shift, clean), 100000, 30000);
                EXPECT_NEAR (rms (out, 100000, 30000), expected, 0.1 * expected);
            }
        }
    }
}

TEST (HostInput, DenormalInputComesOutAsSilence)
{
    VORLANAudioProcessor p;
    setParameter (p, "SHIFT", -5.0f);
    setParameter (p, "FORMANT", 1.0f);
    prepare (p, 2, rate, 512);
    const Signal tiny (48000, std::numeric_limits<float>::denorm_min() * 1000.0f);
    const auto out = process (p, { tiny, tiny }, 512);
    EXPECT_EQ (peakDifference (out[0], Signal (out[0].size(), 0.0f)), 0.0f);
    EXPECT_EQ (p.outputLevel.load(), 0.0f);
}

TEST (HostInput, PreparingAgainMidStreamFollowsTheNewRateAndLayout)
{
    LatencyListener listener;

    VORLANAudioProcessor p;
    setParameter (p, "SHIFT", 12.0f);
    p.addListener (&listener);

    // Each step prepares again with the stream running, then plays a tone and a click.
    struct Step { int channels; double rate; int block; int announcements; };
    const Step steps[] = {
        { 2, 48000.0, 512, 1 },
        { 1, 48000.0, 512, 1 },   // layout changes, latency does not
        { 1, 48000.0, 64, 1 },    // block size changes, latency does not
        { 2, 96000.0, 1024, 2 },
        { 2, 22050.0, 256, 3 },
        { 1, 192000.0, 4096, 4 },
        { 2, 192000.0, 4096, 4 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << s.channels << " channels at " << s.rate << " Hz, blocks of " << s.block);
        prepare (p, s.channels, s.rate, s.block);
        const auto expectedLatency = static_cast<int> (0.12f * static_cast<float> (s.rate));
        EXPECT_EQ (p.getLatencySamples(), expectedLatency);
        EXPECT_EQ (listener.latencyChanges, s.announcements);

        const auto length = expectedLatency + static_cast<int> (s.rate);
        auto tone = sine (220.0, 0.3, s.rate, length);
        const auto out = process (p, std::vector<Signal> (static_cast<std::size_t> (s.channels), tone), s.block);
        expectFiniteAndWithinCeiling (out, "after preparing again");
        for (const auto& channel : out)
            EXPECT_NEAR (cents (peakFrequency (channel, expectedLatency, static_cast<int> (s.rate) / 2, s.rate, 300.0, 600.0), 440.0), 0.0, 1.0);
    }
    p.removeListener (&listener);
}

TEST (HostInput, ARateTheEngineCannotTakeIsSilentWithoutLatencyAndBypassesWithoutDelay)
{
    // Below about 133 Hz the engine's block would be under 16 samples; above 768 kHz a rate is
    // taken as absurd (frames of seconds of audio, memory by the gigabyte, and past float's
    // range no number at all); a rate that is not a positive finite number cannot be used at
    // all. Each leaves the engine unconfigured: no latency reported (even after a rate that had
    // one), processed blocks silent, the bypass the input as it is, the meter finite. A usable
    // rate afterwards brings everything back.
    struct Step { double rate; int latency; };
    const Step steps[] = {
        { 48000.0, 5760 }, { 100.0, 0 }, { 44100.0, 5292 }, { std::numeric_limits<double>::quiet_NaN(), 0 },
        { 48000.0, 5760 }, { 0.0, 0 }, { 48000.0, 5760 }, { -48000.0, 0 },
        { std::numeric_limits<double>::infinity(), 0 }, { 768000.0, 92160 }, { 1.0e7, 0 }, { 48000.0, 5760 },
        { 1.0e12, 0 }, { 1.0e300, 0 }, { 96000.0, 11520 },
    };

    VORLANAudioProcessor p;
    setParameter (p, "SHIFT", 7.0f);
    setParameter (p, "DRIFT", 1.0f);
    setParameter (p, "GLIDE", 1.0f);
    const auto tone = sine (440.0, 0.5, 48000.0, 30000);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "prepared at " << step.rate << " Hz");
        prepare (p, 2, step.rate, 64);
        EXPECT_EQ (p.getLatencySamples(), step.latency);

        for (const auto bypassed : { false, true })
        {
            const auto out = process (p, { tone, tone }, BlockPlan { [] (int) { return 64; }, {}, [bypassed] (int) { return bypassed; } });
            EXPECT_TRUE (std::isfinite (p.outputLevel.load()));
            if (step.latency > 0)
            {
                expectFiniteAndWithinCeiling (out, bypassed ? "bypassed" : "processed");
                continue;
            }
            for (const auto& channel : out)
                EXPECT_EQ (peakDifference (channel, bypassed ? tone : Signal (channel.size(), 0.0f)), 0.0f) << bypassed;
        }
    }

    // Once usable again the pitch is right (the tone made for 48 kHz sounds an octave up at 96).
    setParameter (p, "DRIFT", 0.0f);
    const auto out = process (p, { tone, tone }, 64);
    EXPECT_NEAR (cents (peakFrequency (out[0], 15000, 15000, 96000.0, 1000.0, 1600.0), 880.0 * std::pow (2.0, 7.0 / 12.0)), 0.0, 1.0);
}

TEST (HostInput, ABufferWithFewerChannelsThanPreparedIsHandled)
{
    // Processed, the engine cannot run on one channel of two: silence. Bypassed, the channel
    // present still gets its own input, delayed by the latency.
    VORLANAudioProcessor p;
    prepare (p, 2, rate, 512);
    juce::AudioBuffer<float> mono (1, 512);
    juce::MidiBuffer midi;
    auto fill = [&mono] { mono.clear(); for (int i = 0; i < 512; ++i) mono.setSample (0, i, 0.5f); };

    fill();
    p.processBlock (mono, midi);
    EXPECT_EQ (mono.getMagnitude (0, 512), 0.0f);

    const auto blocksToFillTheDelay = p.getLatencySamples() / 512 + 2;
    for (int b = 0; b < blocksToFillTheDelay; ++b)
    {
        fill();
        p.processBlockBypassed (mono, midi);
    }
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (mono.getSample (0, i), 0.5f) << i;
}

//==============================================================================
// Determinism and alignment

TEST (Determinism, IdenticalRunsGiveIdenticalOutput)
{
    const auto length = 48000 * 3;
    const auto left = music (length, 3), right = music (length, 4);

    auto run = [&]
    {
        VORLANAudioProcessor p;
        prepare (p, 2, rate, 512);
        juce::Random automation (99);
        return process (p, { left, right }, BlockPlan { [] (int i) { return 64 + (i * 37) % 700; },
                                                        [&] (int i)
                                                        {
                                                            setParameter (p, "SHIFT", automation.nextFloat() * 24.0f - 12.0f);
                                                            setParameter (p, "DRIFT", (i / 20) % 2 == 0 ? 1.0f : 0.0f);
                                                            setParameter (p, "GLIDE", (i / 30) % 2 == 0 ? 1.0f : 0.0f);
                                                            setParameter (p, "FORMANT", (i / 25) % 2 == 0 ? 1.0f : 0.0f);
                                                        },
                                                        [] (int i) { return i % 50 == 49; } });
    };

    const auto first = run();
    const auto second = run();
    for (std::size_t ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (first[ch] == second[ch]) << "channel " << ch;
}

TEST (Determinism, HostResetRendersTheSameAudioAgain)
{
    // A host resets on transport jumps and before offline renders: the same input must then give
    // what a fresh instance gives, bit for bit, in every stage that keeps history (engine, glide,
    // drift, followers, ramps, the dry delay the bypass plays from).
    const auto length = 48000 * 2;
    const auto left = music (length, 11), right = music (length, 12);
    const BlockPlan plan { [] (int i) { return 64 + (i * 53) % 600; }, {}, [] (int i) { return i % 40 >= 36; } };

    for (const auto glide : { false, true })
    {
        SCOPED_TRACE (glide ? "glide on" : "glide off");
        VORLANAudioProcessor used;
        setParameter (used, "SHIFT", 7.0f);
        setParameter (used, "GLIDE", glide ? 1.0f : 0.0f);
        setParameter (used, "DRIFT", 1.0f);
        setParameter (used, "FORMANT", 1.0f);
        prepare (used, 2, rate, 512);
        setParameter (used, "SHIFT", -5.0f); // a glide under way when the host resets
        process (used, { left, right }, plan);
        used.reset();
        const auto again = process (used, { left, right }, plan);

        VORLANAudioProcessor fresh;
        setParameter (fresh, "SHIFT", -5.0f);
        setParameter (fresh, "GLIDE", glide ? 1.0f : 0.0f);
        setParameter (fresh, "DRIFT", 1.0f);
        setParameter (fresh, "FORMANT", 1.0f);
        prepare (fresh, 2, rate, 512);
        const auto first = process (fresh, { left, right }, plan);

        for (std::size_t ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (again[ch] == first[ch]) << "channel " << ch << ": worst difference " << peakDifference (again[ch], first[ch]);
    }
}

TEST (Determinism, BlockSizeChangesNeitherTheSoundNorItsAlignment)
{
    const auto length = 48000 * 2;
    auto input = music (length, 5);
    input[30000] += 0.4f; // a click to align by

    auto run = [&] (int block)
    {
        VORLANAudioProcessor p;
        setParameter (p, "SHIFT", 7.0f);
        setParameter (p, "FORMANT", 1.0f);
        prepare (p, 1, rate, block);
        return process (p, { input }, block)[0];
    };

    const auto reference = run (512);
    for (const auto block : { 1, 7, 64, 4096 })
    {
        const auto out = run (block);
        EXPECT_LE (peakDifference (out, reference), 1e-6f) << "blocks of " << block;
        EXPECT_EQ (envelopePeak (out), envelopePeak (reference)) << "blocks of " << block;
    }
}

TEST (Determinism, BlocksLongerThanPreparedSoundAsIfPreparedForThem)
{
    // Longer blocks go through in pieces of the prepared length; the host hears exactly what an
    // instance prepared for those blocks gives (the glide is off: its step is set by the
    // prepared length on purpose).
    const auto length = 48000 * 2;
    const auto left = music (length, 21), right = music (length, 22);

    struct Case { int prepared; int block; };
    for (const auto& c : { Case { 512, 513 }, Case { 512, 4096 }, Case { 512, 8192 }, Case { 0, 512 }, Case { 64, 1000 } })
    {
        SCOPED_TRACE (testing::Message() << "prepared for " << c.prepared << ", blocks of " << c.block);
        auto run = [&] (int prepared)
        {
            VORLANAudioProcessor p;
            setParameter (p, "SHIFT", 7.0f);
            setParameter (p, "DRIFT", 1.0f);
            setParameter (p, "FORMANT", 1.0f);
            prepare (p, 2, rate, prepared);
            const auto block = c.block;
            return process (p, { left, right }, BlockPlan { [block] (int) { return block; }, {}, [] (int i) { return i % 9 == 4; } });
        };
        const auto pieces = run (c.prepared), whole = run (c.block);
        for (std::size_t ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (pieces[ch] == whole[ch]) << "channel " << ch << ": worst difference " << peakDifference (pieces[ch], whole[ch]);
    }
}

TEST (Determinism, ShiftZeroIsTheInputDelayedByTheLatency)
{
    const auto length = 48000 * 3;
    const auto left = music (length, 8), right = noise (length, 0.5, 9);

    VORLANAudioProcessor p;
    prepare (p, 2, rate, 512);
    const auto out = process (p, { left, right }, 512);

    auto worst = 0.0f;
    for (std::size_t ch = 0; ch < 2; ++ch)
        worst = std::max (worst, peakDifference (out[ch], delayed (ch == 0 ? left : right, p.getLatencySamples())));

    const auto difference = dBFS (static_cast<double> (worst));
    std::cout << "SHIFT 0, toggles off: peak difference from the delayed input " << difference << " dBFS" << std::endl;
    RecordProperty ("peakDifferenceDbfs", std::to_string (difference));
    EXPECT_LT (difference, -100.0);
}

TEST (Determinism, ASweepAcrossTheWholeRangeDoesNotClick)
{
    // A 220 Hz tone swept from -12 to +12 over one second, a block at a time. A click spreads
    // energy far above the tone; compare the worst short-time share of energy above 3 kHz with the
    // same analysis of an ideal, smoothly gliding tone.
    const auto length = 48000 * 3;
    const auto input = sine (220.0, 0.5, rate, length);
    const auto blocks = 48000 / 512;

    VORLANAudioProcessor p;
    prepare (p, 1, rate, 512);
    std::vector<double> semitones;
    const auto out = process (p, { input }, 512, [&] (int i)
    {
        const auto s = i < blocks ? -12.0 : (i < 2 * blocks ? -12.0 + 24.0 * (i - blocks) / blocks : 12.0);
        semitones.push_back (s);
        setParameter (p, "SHIFT", static_cast<float> (s));
    })[0];
    const auto latency = p.getLatencySamples();

    // The ideal: the tone at the transposition of each block, phase continuous, delayed alike.
    Signal ideal (out.size(), 0.0f);
    auto phase = 0.0;
    for (std::size_t i = static_cast<std::size_t> (latency); i < ideal.size(); ++i)
    {
        const auto block = std::min ((i - static_cast<std::size_t> (latency)) / 512, semitones.size() - 1);
        phase += 2.0 * 3.14159265358979 * 220.0 * std::pow (2.0, semitones[block] / 12.0) / rate;
        ideal[i] = static_cast<float> (0.5 * std::sin (phase));
    }

    auto worstHighShare = [&] (const Signal& x)
    {
        auto worst = 0.0;
        for (auto start = latency + 4800; start + 1024 <= length; start += 256)
            worst = std::max (worst, highBandShare (x, start, 1024, rate, 3000.0));
        return dBFS (worst);
    };

    // What the measure makes of one small click: the ideal with a 0.1 step in the middle of the sweep.
    auto clicked = ideal;
    for (auto i = static_cast<std::size_t> (latency + 72000); i < clicked.size(); ++i)
        clicked[i] += 0.1f;

    const auto ours = worstHighShare (out);
    const auto smooth = worstHighShare (ideal);
    const auto click = worstHighShare (clicked);
    std::cout << "SHIFT sweep -12 -> +12 in 1 s: worst share above 3 kHz " << ours << " dB; ideal glide " << smooth
              << " dB; ideal with a 0.1 step " << click << " dB" << std::endl;
    RecordProperty ("sweepHighShareDb", std::to_string (ours));
    RecordProperty ("idealHighShareDb", std::to_string (smooth));
    ASSERT_GT (click, -40.0) << "the measure must see a small click";
    EXPECT_LT (ours, -50.0);
}
