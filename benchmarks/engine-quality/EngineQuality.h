#pragma once

// What the sections of engine-quality share: the engines compared, the material every run loads
// and the table they print into; running a shifter; and the measures more than one section takes.

#include "Shifters.h"
#include "measure/Signals.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlan::bench
{
using Signal = vorlan::measure::Signal;
using Channels = std::vector<Signal>;
/** A shifter prepared for this input, sample rate, shift in semitones and formant hold. */
using Factory = std::function<std::unique_ptr<Shifter> (const Channels&, double, float, bool)>;

constexpr int blockSize = 512;

// At most five configurations of ours and R3.
constexpr int maxEngines = 6;

/** One run of the benchmark: what the command line asked for, the engines compared (one column
    each), the speech and drum material every run loads, and the table every section prints its
    rows into. */
struct Bench
{
    bool quick = false;     // 5 s CPU runs instead of 20 s
    bool everyCase = false; // every chord and moving-pitch case, not only the spread over them
    bool withR3 = true;     // R3 is the last engine, and each of ours gets a column against it

    /** Our engine in each configuration asked for, then (with R3) R3. */
    std::vector<std::pair<std::string, Factory>> engines;

    Signal voice; // speech from alsa-utils
    double speechRate = 48000.0;
    Signal hits;  // drum hits from hydrogen-data
    std::vector<int> onsets;
    double drumRate = 44100.0;

    int engineCount() const { return static_cast<int> (engines.size()); }
    const Factory& engine (int e) const { return engines[static_cast<std::size_t> (e)].second; }

    /** The table's first line: one column per engine, then (with R3) each of ours against R3. */
    void printHeader() const;
    /** One line of the table: a value per engine, then (ratio, with R3) each of ours over R3's. */
    void row (const std::string& what, const std::vector<double>& values, int decimals, bool ratio) const;

    /** The first engineCount values of a per-engine array. */
    template <typename PerEngine>
    std::vector<double> each (const PerEngine& perEngine) const
    {
        return std::vector<double> (std::begin (perEngine), std::begin (perEngine) + engineCount());
    }
    /** What f gives for each engine. */
    template <typename F>
    std::vector<double> byEngine (const F& f) const
    {
        std::vector<double> v;
        for (int e = 0; e < engineCount(); ++e)
            v.push_back (static_cast<double> (f (e)));
        return v;
    }
    /** The same value for every engine. */
    std::vector<double> same (double v) const { return std::vector<double> (static_cast<std::size_t> (engineCount()), v); }
};

// The sections, each printing its rows; the command line runs them in the order declared here
// (--only NAME runs those of one name: the three voices sections are "voices").
void cpuSection (const Bench&);
void latencySection (const Bench&);
void partialsSection (const Bench&);
void chordsSection (const Bench&);
void attackSection (const Bench&);
void espeakVoicesSection (const Bench&);
void movingPitchSection (const Bench&);
void lowVoicesSection (const Bench&);
void syntheticVoicesSection (const Bench&);
void formantsSection (const Bench&);
void transientsSection (const Bench&);
void allocationsSection (const Bench&);

// ---------------------------------------------------------------------------------------------
// Material

/** Mono float samples of a PCM (16/24/32-bit) or float WAV file, channels mixed down. */
bool readWav (const std::string& path, Signal& out, double& rate);

/** The alsa-utils speech clips, one after the other. */
Signal speech (double& rate);

/** Drum hits one every 0.6 s; onsets returns where each starts. */
Signal drums (double& rate, std::vector<int>& onsets);

/** x repeated to `length` samples. */
Signal loopTo (const Signal& x, std::size_t length);

// ---------------------------------------------------------------------------------------------
// Running a shifter

/** The input through the shifter in blocks of blockSize, the shift taken from semitonesAt (the
    block's index) where given; the CPU seconds and the allocations inside process go to
    cpuSeconds and allocations where given. */
Channels run (Shifter& s, const Channels& input, const std::function<float (int)>& semitonesAt = {}, double* cpuSeconds = nullptr,
              std::int64_t* allocations = nullptr);

/** A mono clip through a shifter `make` gives for it, with silence after it, so the delayed output
    holds the whole clip: the output, and the latency the shifter reported. */
std::pair<Signal, int> runWhole (const Factory& make, const Signal& clip, double rate, float semitones, bool formant);

/** Where a click comes out (envelope peak) minus where it went in. */
int measuredLatency (Shifter& s, double rate, const std::function<float (int)>& semitonesAt, int settleBlocks);

/** A mono signal through a shifter `make` gives for it: the output, and the delay to align it by,
    where a click comes out of another shifter made alike (for ours that is the reported latency;
    R3's moves with the pitch). */
std::pair<Signal, int> runAligned (const Factory& make, const Signal& x, double rate, float semitones, bool formant);

// ---------------------------------------------------------------------------------------------
// Measures

/** Mean over voiced frames of the mean absolute difference (dB, level removed) between the
    envelope `envelopeAt` gives for the frame at `at` and the input's, 150-5000 Hz. */
double envelopeDistance (const Signal& in, double rate, int lastFrame,
                         const std::function<std::vector<double> (int at, const std::vector<double>& input)>& envelopeAt);

/** The distance between the output's envelope and the input's. */
double formantDistance (const Signal& in, const Signal& out, int latency, double rate);

/** Energy in the 48 ms before each onset relative to the 52 ms after, in dB (mean over hits). */
double preEcho (const Signal& out, const std::vector<int>& onsets, int latency, double rate);

/** The q-quantile of v, interpolated; NaN when v is empty. */
double quantile (std::vector<double> v, double q);
} // namespace vorlan::bench
