// block-cost [--quick]: what each audio block costs, as a share of the block's period.
//
// A host drops out when any one block runs past its period, whatever the average, so every
// block is timed on its own: thread CPU time and wall time around each call, then the mean,
// the 99.9th percentile and the worst. Stereo 48 kHz, +7, formant hold on. One instance of our
// engine and one of Rubber Band's R3 engine (real-time mode, the reference; not part of the
// product); and 16 instances of ours prepared together and run one after another on one thread,
// timed as one sum per block, as a host's single core sees them; each instance frames at its own
// offset within the interval, as it would in a host. Each on a three-tone signal and on digital
// silence (from the start, so its first block and latency of frames are in the figures); and
// the clocks alone, the floor under every mean.

#include "Shifters.h"
#include "measure/Signals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
using vorlan::bench::Shifter;
using Signal = vorlan::measure::Signal;
using Channels = std::vector<Signal>;

constexpr double sampleRate = 48000.0;
constexpr float semitones = 7.0f;
constexpr int manyInstances = 16;
constexpr int ownPlace = -1; // each instance's frames where the process-wide count puts them, as in a host

double seconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

/** Three tones (A3, C#4, E4), a little apart in each channel so the channels differ. */
Channels threeTones (int length)
{
    Channels x (2, Signal (static_cast<std::size_t> (length), 0.0f));
    for (std::size_t c = 0; c < 2; ++c)
        for (const auto f : { 220.0, 277.18, 329.63 })
        {
            const auto tone = vorlan::measure::sine (f, 0.2, sampleRate, length, 0.7 * static_cast<double> (c));
            for (std::size_t i = 0; i < x[c].size(); ++i)
                x[c][i] += tone[i];
        }
    return x;
}

/** Per-block costs as shares of the period (in %): mean, 99.9th percentile, worst. */
struct Spread
{
    double mean = 0.0, p999 = 0.0, worst = 0.0;
};

Spread spreadOf (std::vector<double> costs, double period)
{
    Spread s;
    if (costs.empty())
        return s;
    std::sort (costs.begin(), costs.end());
    for (const auto c : costs)
        s.mean += c;
    s.mean /= static_cast<double> (costs.size());
    const auto at = std::min (costs.size() - 1, static_cast<std::size_t> (0.999 * static_cast<double> (costs.size())));
    s.p999 = costs[at];
    s.worst = costs.back();
    const auto percent = 100.0 / period;
    return { s.mean * percent, s.p999 * percent, s.worst * percent };
}

/** The shifters prepared together, then run one after another per block over the input;
    each block's summed CPU and wall time. */
void timeBlocks (std::vector<std::unique_ptr<Shifter>>& shifters, const Channels& input, int blockSize, Spread& cpu, Spread& wall)
{
    const auto length = static_cast<int> (input[0].size());
    Channels out (input.size(), Signal (static_cast<std::size_t> (blockSize)));
    std::vector<const float*> in (input.size());
    std::vector<float*> o (input.size());
    for (std::size_t c = 0; c < input.size(); ++c)
        o[c] = out[c].data();
    std::vector<double> cpuCosts, wallCosts;
    cpuCosts.reserve (static_cast<std::size_t> (length / blockSize + 1));
    wallCosts.reserve (cpuCosts.capacity());
    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        for (std::size_t c = 0; c < input.size(); ++c)
            in[c] = input[c].data() + start;
        const auto cpu0 = seconds (CLOCK_THREAD_CPUTIME_ID);
        const auto wall0 = seconds (CLOCK_MONOTONIC);
        for (auto& s : shifters)
            s->process (in.data(), o.data(), blockSize);
        const auto wall1 = seconds (CLOCK_MONOTONIC);
        const auto cpu1 = seconds (CLOCK_THREAD_CPUTIME_ID);
        cpuCosts.push_back (cpu1 - cpu0);
        wallCosts.push_back (wall1 - wall0);
    }
    const auto period = blockSize / sampleRate;
    cpu = spreadOf (std::move (cpuCosts), period);
    wall = spreadOf (std::move (wallCosts), period);
}

void prepare (Shifter& s, int blockSize)
{
    s.prepare (2, sampleRate, blockSize);
    s.setFormantHold (true);
    s.setSemitones (semitones);
}

void printRow (int blockSize, const char* engine, int instances, const char* input, const Spread& cpu, const Spread& wall)
{
    std::printf ("| %5d | %-14s | %2d | %-7s | %6.2f | %7.2f | %7.2f | %6.2f | %7.2f | %7.2f |\n", blockSize, engine, instances, input,
                 cpu.mean, cpu.p999, cpu.worst, wall.mean, wall.p999, wall.worst);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    auto quick = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else
        {
            std::fprintf (stderr, "usage: block-cost [--quick]\n");
            return 2;
        }
    }
    const auto length = static_cast<int> (sampleRate * (quick ? 2.0 : 6.0));
    const auto tones = threeTones (length);
    const Channels silence (2, Signal (static_cast<std::size_t> (length), 0.0f));

    std::printf ("Per-block cost, %% of the block's period: stereo 48 kHz, +7, formant hold on, %.0f s a row\n",
                 length / sampleRate);
    std::printf ("| block | engine         |  n | input   | CPU mean | CPU p99.9 | CPU worst | wall mean | wall p99.9 | wall worst |\n");
    std::printf ("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");
    for (const auto blockSize : { 32, 64, 128, 512 })
    {
        // What reading the two clocks around a block costs by itself: the floor under every mean.
        {
            std::vector<std::unique_ptr<Shifter>> none;
            Spread cpu, wall;
            timeBlocks (none, tones, blockSize, cpu, wall);
            printRow (blockSize, "(clocks only)", 0, "-", cpu, wall);
        }
        for (const auto* input : { &tones, &silence })
        {
            const auto* inputName = input == &tones ? "3 tones" : "silence";
            Spread cpu, wall;

            std::vector<std::unique_ptr<Shifter>> one;
            one.push_back (vorlan::bench::makeVorlan (vorlan::FrameSizes::plugIn, ownPlace));
            prepare (*one.back(), blockSize);
            timeBlocks (one, *input, blockSize, cpu, wall);
            printRow (blockSize, "VORLAN", 1, inputName, cpu, wall);

            std::vector<std::unique_ptr<Shifter>> many;
            for (int i = 0; i < manyInstances; ++i)
            {
                many.push_back (vorlan::bench::makeVorlan (vorlan::FrameSizes::plugIn, ownPlace));
                prepare (*many.back(), blockSize);
            }
            timeBlocks (many, *input, blockSize, cpu, wall);
            printRow (blockSize, "VORLAN", manyInstances, inputName, cpu, wall);

            std::vector<std::unique_ptr<Shifter>> reference;
            reference.push_back (vorlan::bench::makeRubberBandR3 (vorlan::bench::rubberBandPriming (*input, sampleRate, blockSize, semitones, true)));
            prepare (*reference.back(), blockSize);
            timeBlocks (reference, *input, blockSize, cpu, wall);
            printRow (blockSize, "Rubber Band R3", 1, inputName, cpu, wall);
        }
    }
    return 0;
}
