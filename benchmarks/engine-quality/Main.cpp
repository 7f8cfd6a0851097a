// engine-quality: our pitch engine and Rubber Band's R3 engine (real-time) on the same material in
// the same run, as one table: CPU, latency, partial accuracy, formant hold, pre-echo, allocations.
//
//   engine-quality [--quick] [--cases] [--ours] [--ms T[,T...]] [--only SECTION]
//
// Material: pure and harmonic tones made here, speech clips from alsa-utils, voices spoken by
// espeak-ng and drum hits from hydrogen-data (Debian packages, installed by scripts/setup.sh).

#include "Shifters.h"
#include "measure/AllocationCounter.h"
#include "measure/MovingPitch.h"
#include "measure/Signals.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace vorlan;
using namespace vorlan::bench;
using vorlan::test::Signal;

namespace
{
constexpr int blockSize = 512;
using Channels = std::vector<Signal>;
using Factory = std::function<std::unique_ptr<Shifter> (const Channels&, double, float, bool)>;

// ---------------------------------------------------------------------------------------------
// Material

/** Mono float samples of a PCM (16/24/32-bit) or float WAV file, channels mixed down. */
bool readWav (const std::string& path, Signal& out, double& rate)
{
    std::ifstream f (path, std::ios::binary);
    if (! f)
        return false;
    std::vector<char> bytes ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return false;

    auto u16 = [&] (std::size_t at) { return static_cast<std::uint32_t> (static_cast<std::uint8_t> (bytes[at])) | (static_cast<std::uint32_t> (static_cast<std::uint8_t> (bytes[at + 1])) << 8); };
    auto u32 = [&] (std::size_t at) { return u16 (at) | (u16 (at + 2) << 16); };

    std::uint32_t format = 0, channels = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size())
    {
        const auto size = u32 (at + 4);
        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
        {
            format = u16 (at + 8);
            channels = u16 (at + 10);
            rate = static_cast<double> (u32 (at + 12));
            bits = u16 (at + 22);
            if (format == 0xFFFE)
                format = u16 (at + 32);
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0 && channels > 0)
        {
            const auto frameBytes = channels * bits / 8;
            const auto frames = std::min<std::size_t> (size, bytes.size() - at - 8) / frameBytes;
            out.assign (frames, 0.0f);
            for (std::size_t i = 0; i < frames; ++i)
            {
                double sum = 0.0;
                for (std::uint32_t c = 0; c < channels; ++c)
                {
                    const auto p = at + 8 + i * frameBytes + c * bits / 8;
                    double v = 0.0;
                    if (format == 3 && bits == 32)
                    {
                        float x;
                        std::memcpy (&x, bytes.data() + p, 4);
                        v = static_cast<double> (x);
                    }
                    else if (bits == 16)
                        v = static_cast<std::int16_t> (u16 (p)) / 32768.0;
                    else if (bits == 24)
                        v = static_cast<std::int32_t> ((u16 (p) | (static_cast<std::uint32_t> (static_cast<std::uint8_t> (bytes[p + 2])) << 16)) << 8) / 2147483648.0;
                    else if (bits == 32)
                        v = static_cast<std::int32_t> (u32 (p)) / 2147483648.0;
                    sum += v;
                }
                out[i] = static_cast<float> (sum / channels);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

Signal speech (double& rate)
{
    Signal all;
    for (const auto* name : { "Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Side_Left" })
    {
        Signal clip;
        if (readWav (std::string ("/usr/share/sounds/alsa/") + name + ".wav", clip, rate))
            all.insert (all.end(), clip.begin(), clip.end());
    }
    return all;
}

/** Sentences spoken by a synthesiser, one after the other: `say` makes the command that speaks
    a text into a WAV file. Empty when the synthesiser is missing. */
Signal spokenBy (const std::function<std::string (const std::string& text, const std::string& path)>& say, double& rate)
{
    const char* sentences[] = { "She sells sea shells by the sea shore, she said.",
                                "The quick brown fox jumps over the lazy dog.",
                                "Would you please pass the salt and the pepper?" };
    Signal all;
    const auto path = "/tmp/vorlan-engine-quality-" + std::to_string (static_cast<long> (getpid())) + ".wav";
    for (const auto* text : sentences)
    {
        const auto command = say (text, path) + " 2>/dev/null";
        Signal clip;
        if (std::system (command.c_str()) != 0 || ! readWav (path, clip, rate))
            return {};
        all.insert (all.end(), clip.begin(), clip.end());
        all.resize (all.size() + static_cast<std::size_t> (0.2 * rate), 0.0f);
    }
    std::remove (path.c_str());
    return all;
}

/** The sentences in one espeak-ng voice (installed by scripts/setup.sh). */
Signal spoken (const std::string& voice, double& rate)
{
    return spokenBy ([&] (const std::string& text, const std::string& path) { return "espeak-ng -v " + voice + " -w " + path + " \"" + text + "\""; }, rate);
}

/** Level change in dB of the 4-10 kHz band over the input's sibilant frames (1024 samples, more
    than half their energy in that band, within 30 dB of the loudest frame): output (delayed by
    latency) against input. Only the part of the band a shift by `ratio` can reach counts: shifted
    down, nothing lands above ratio times the Nyquist frequency (at 22.05 kHz and -12, 5.5 kHz). */
double sibilantLevelChange (const Signal& in, const Signal& out, int latency, double rate, double ratio)
{
    const auto top = std::min (10000.0, ratio * rate / 2.0);
    constexpr int n = 1024;
    static double* t = fftw_alloc_real (n);
    static fftw_complex* f = fftw_alloc_complex (n / 2 + 1);
    static fftw_plan plan = fftw_plan_dft_r2c_1d (n, t, f, FFTW_ESTIMATE);
    const auto band = [&] (const Signal& x, int at, double& total, double& reachable)
    {
        for (int i = 0; i < n; ++i)
            t[i] = (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n)) * static_cast<double> (x[static_cast<std::size_t> (at + i)]);
        fftw_execute (plan);
        double inBand = 0.0;
        total = 0.0;
        reachable = 0.0;
        for (int k = 0; k <= n / 2; ++k)
        {
            const auto e = f[k][0] * f[k][0] + f[k][1] * f[k][1];
            total += e;
            const auto hz = k * rate / n;
            if (hz >= 4000.0 && hz <= 10000.0)
                inBand += e;
            if (hz >= 4000.0 && hz <= top)
                reachable += e;
        }
        return inBand;
    };

    auto loudest = 0.0;
    for (int at = 0; at + n < static_cast<int> (in.size()); at += n / 2)
        loudest = std::max (loudest, vorlan::test::rms (in, at, n));
    double before = 0.0, after = 0.0;
    for (int at = 0; at + n < static_cast<int> (in.size()) && at + latency + n < static_cast<int> (out.size()); at += n / 2)
    {
        if (vorlan::test::rms (in, at, n) < loudest * 0.03)
            continue;
        double total = 0.0, reachable = 0.0, ignored = 0.0, reached = 0.0;
        if (band (in, at, total, reachable) < 0.5 * total)
            continue;
        before += reachable;
        band (out, at + latency, ignored, reached);
        after += reached;
    }
    return before > 0.0 ? 10.0 * std::log10 ((after + 1e-30) / before) : std::numeric_limits<double>::quiet_NaN();
}

enum class SyntheticVoice { intonation, movingFormants, both };

/** Four seconds of a voice made of harmonics under a vowel envelope (formants F1, F2 and 2.7 kHz):
    with intonation, f0 = 120 + 20 sin (2 pi 0.7 t) Hz; with moving formants, each second holds
    /i/ (F1 300, F2 2300 Hz) and /a/ (700, 1200 Hz) for 0.35 s each with 0.15 s glides between;
    otherwise f0 is 110 Hz and the vowel halfway. f0 is multiplied by pitch, the envelope is not:
    at pitch r this is the voice a perfect formant-holding shift by r gives. */
Signal syntheticVoice (SyntheticVoice kind, double rate, double pitch)
{
    const auto length = static_cast<std::size_t> (rate * 4.0);
    const auto peak = [] (double f, double centre, double width) { return 1.0 / (1.0 + std::pow ((f - centre) / width, 2.0)); };
    const auto glides = kind != SyntheticVoice::movingFormants;
    const auto moves = kind != SyntheticVoice::intonation;
    Signal x (length, 0.0f);
    std::vector<double> phase (256, 0.0);
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto t = static_cast<double> (i) / rate;
        const auto f0 = pitch * (glides ? 120.0 + 20.0 * std::sin (2.0 * M_PI * 0.7 * t) : 110.0);
        auto open = 0.5; // 0: /i/, 1: /a/
        if (moves)
        {
            const auto u = std::fmod (t, 1.0);
            open = u < 0.35 ? 0.0 : u < 0.5 ? (u - 0.35) / 0.15 : u < 0.85 ? 1.0 : 1.0 - (u - 0.85) / 0.15;
        }
        const auto f1 = 300.0 + 400.0 * open, f2 = 2300.0 - 1100.0 * open;
        auto v = 0.0;
        for (std::size_t h = 1; static_cast<double> (h) * f0 < rate * 0.45 && h < phase.size(); ++h)
        {
            const auto f = static_cast<double> (h) * f0;
            phase[h] += 2.0 * M_PI * f / rate;
            v += 0.05 * (0.01 + peak (f, f1, 90.0) + 0.5 * peak (f, f2, 120.0) + 0.25 * peak (f, 2700.0, 150.0)) * std::sin (phase[h]);
        }
        x[i] = static_cast<float> (v);
    }
    return x;
}

/** Drum hits one every 0.6 s; onsets returns where each starts. */
Signal drums (double& rate, std::vector<int>& onsets)
{
    Signal all;
    const char* kit = "/usr/share/hydrogen/data/drumkits/GMRockKit/";
    for (const auto* name : { "Snare-Hard", "Kick-Hard", "HatClosed-Hard", "Tom-Hi-Hard", "Snare-Med", "Kick-Med",
                              "HandClap", "Cowbell-Hard", "Tom-Lo-Hard", "Snare-Hardest" })
    {
        Signal hit;
        if (! readWav (std::string (kit) + name + ".wav", hit, rate))
            continue;
        const auto spacing = static_cast<std::size_t> (0.6 * rate);
        hit.resize (spacing, 0.0f);
        // The recorded onset: the first sample within 40 dB of the hit's peak.
        auto peak = 0.0f;
        for (auto v : hit)
            peak = std::max (peak, std::abs (v));
        std::size_t first = 0;
        while (first < hit.size() && std::abs (hit[first]) < peak * 0.01f)
            ++first;
        onsets.push_back (static_cast<int> (all.size() + first));
        all.insert (all.end(), hit.begin(), hit.end());
    }
    all.resize (all.size() + static_cast<std::size_t> (rate), 0.0f);
    return all;
}

Signal loopTo (const Signal& x, std::size_t length)
{
    Signal y (length);
    for (std::size_t i = 0; i < length; ++i)
        y[i] = x[i % x.size()];
    return y;
}

// ---------------------------------------------------------------------------------------------
// Running a shifter

Channels run (Shifter& s, const Channels& input, const std::function<float (int)>& semitonesAt = {}, double* cpuSeconds = nullptr,
              std::int64_t* allocations = nullptr)
{
    const auto length = static_cast<int> (input[0].size());
    Channels out (input.size(), Signal (input[0].size(), 0.0f));
    std::vector<const float*> in (input.size());
    std::vector<float*> o (input.size());
    double cpu = 0.0;
    std::int64_t allocs = 0;

    for (int start = 0, index = 0; start < length; start += blockSize, ++index)
    {
        const auto n = std::min (blockSize, length - start);
        for (std::size_t c = 0; c < input.size(); ++c)
        {
            in[c] = input[c].data() + start;
            o[c] = out[c].data() + start;
        }
        if (semitonesAt)
            s.setSemitones (semitonesAt (index));

        timespec t0 {}, t1 {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t0);
        {
            vorlan::test::AllocationScope scope;
            s.process (in.data(), o.data(), n);
            allocs += scope.allocations();
        }
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t1);
        cpu += static_cast<double> (t1.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double> (t1.tv_nsec - t0.tv_nsec);
    }
    if (cpuSeconds != nullptr)
        *cpuSeconds = cpu;
    if (allocations != nullptr)
        *allocations = allocs;
    return out;
}

/** A mono clip through the shifter with silence after it, so the delayed output holds the whole
    clip: the output, and the latency the shifter reported. */
std::pair<Signal, int> runWhole (Shifter& s, const Signal& clip)
{
    const auto latency = s.reportedLatency();
    Signal padded = clip;
    padded.resize (clip.size() + static_cast<std::size_t> (latency) + 4096, 0.0f);
    return { run (s, { padded })[0], latency };
}

// ---------------------------------------------------------------------------------------------
// Measures

/** Cepstrally smoothed log-magnitude envelope (dB) of a 2048-sample frame at `at`, bins 0..1024. */
std::vector<double> envelopeDb (const Signal& x, int at, double rate)
{
    constexpr int n = 2048;
    static double* in = fftw_alloc_real (n);
    static fftw_complex* spectrum = fftw_alloc_complex (n / 2 + 1);
    static double* cep = fftw_alloc_real (n);
    static fftw_complex* cepOut = fftw_alloc_complex (n / 2 + 1);
    static fftw_plan forward = fftw_plan_dft_r2c_1d (n, in, spectrum, FFTW_ESTIMATE);
    static fftw_plan cepForward = fftw_plan_dft_r2c_1d (n, cep, cepOut, FFTW_ESTIMATE);
    static fftw_plan cepInverse = fftw_plan_dft_c2r_1d (n, cepOut, cep, FFTW_ESTIMATE);

    for (int i = 0; i < n; ++i)
        in[i] = (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n)) * static_cast<double> (x[static_cast<std::size_t> (at + i)]);
    fftw_execute (forward);

    std::vector<double> logMag (n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
        logMag[static_cast<std::size_t> (k)] = std::log (std::hypot (spectrum[k][0], spectrum[k][1]) + 1e-9);
    for (int k = 0; k < n; ++k)
        cep[k] = logMag[static_cast<std::size_t> (k <= n / 2 ? k : n - k)];
    fftw_execute (cepForward);
    // Quefrencies below 2.5 ms (at the signal's own rate): the envelope, not the harmonics of
    // voices up to 400 Hz.
    const auto keep = static_cast<int> (0.0025 * rate);
    for (int q = 0; q <= n / 2; ++q)
    {
        cepOut[q][1] = 0.0;
        if (q >= keep)
            cepOut[q][0] = 0.0;
    }
    fftw_execute (cepInverse);
    std::vector<double> env (n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
        env[static_cast<std::size_t> (k)] = cep[k] / n * 20.0 / std::log (10.0);
    return env;
}

/** Mean over voiced frames of the mean absolute difference (dB, level removed) between the
    envelope `envelopeAt` gives for the frame at `at` and the input's, 150-5000 Hz. */
double envelopeDistance (const Signal& in, double rate, int lastFrame,
                         const std::function<std::vector<double> (int at, const std::vector<double>& input)>& envelopeAt)
{
    constexpr int n = 2048;
    auto loudest = 0.0;
    for (int at = 0; at + n < static_cast<int> (in.size()); at += 512)
        loudest = std::max (loudest, vorlan::test::rms (in, at, n));

    double total = 0.0;
    int frames = 0;
    for (int at = 0; at + n < static_cast<int> (in.size()) && at <= lastFrame; at += 512)
    {
        // Voiced: loud, and few zero crossings (periodic, not hiss).
        if (vorlan::test::rms (in, at, n) < loudest * 0.1)
            continue;
        int crossings = 0;
        for (int i = 1; i < n; ++i)
            if ((in[static_cast<std::size_t> (at + i)] >= 0.0f) != (in[static_cast<std::size_t> (at + i - 1)] >= 0.0f))
                ++crossings;
        if (crossings > n * 2000.0 / rate)
            continue;

        const auto a = envelopeDb (in, at, rate);
        const auto b = envelopeAt (at, a);
        const auto lo = static_cast<std::size_t> (150.0 * n / rate), hi = static_cast<std::size_t> (5000.0 * n / rate);
        double mean = 0.0;
        for (auto k = lo; k <= hi; ++k)
            mean += b[k] - a[k];
        mean /= static_cast<double> (hi - lo + 1);
        double d = 0.0;
        for (auto k = lo; k <= hi; ++k)
            d += std::abs (b[k] - a[k] - mean);
        total += d / static_cast<double> (hi - lo + 1);
        ++frames;
    }
    return frames > 0 ? total / frames : std::numeric_limits<double>::quiet_NaN();
}

/** The distance between the output's envelope and the input's. */
double formantDistance (const Signal& in, const Signal& out, int latency, double rate)
{
    constexpr int n = 2048;
    return envelopeDistance (in, rate, static_cast<int> (out.size()) - latency - n - 1,
                             [&] (int at, const std::vector<double>&) { return envelopeDb (out, at + latency, rate); });
}

/** The distance an exact move of the formants gives: the input's own envelope stretched along the
    frequency axis by the transposition. What a shifter that moves formants perfectly would score. */
double exactMoveDistance (const Signal& in, double rate, float semitones)
{
    const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
    return envelopeDistance (in, rate, static_cast<int> (in.size()),
                             [ratio] (int, const std::vector<double>& a)
                             {
                                 std::vector<double> b (a.size());
                                 for (std::size_t k = 0; k < b.size(); ++k)
                                 {
                                     const auto x = std::min (static_cast<double> (k) / ratio, static_cast<double> (a.size() - 1));
                                     const auto i = std::min (static_cast<std::size_t> (x), a.size() - 2);
                                     const auto f = x - static_cast<double> (i);
                                     b[k] = a[i] + f * (a[i + 1] - a[i]);
                                 }
                                 return b;
                             });
}

/** Energy in the 48 ms before each onset relative to the 52 ms after, in dB (mean over hits). */
double preEcho (const Signal& out, const std::vector<int>& onsets, int latency, double rate)
{
    const auto before = static_cast<int> (0.048 * rate), after = static_cast<int> (0.052 * rate);
    double sum = 0.0;
    int count = 0;
    for (const auto onset : onsets)
    {
        const auto at = onset + latency;
        if (at - before < 0 || at + after > static_cast<int> (out.size()))
            continue;
        double eb = 0.0, ea = 0.0;
        for (int i = at - before; i < at; ++i)
            eb += static_cast<double> (out[static_cast<std::size_t> (i)]) * static_cast<double> (out[static_cast<std::size_t> (i)]);
        for (int i = at; i < at + after; ++i)
            ea += static_cast<double> (out[static_cast<std::size_t> (i)]) * static_cast<double> (out[static_cast<std::size_t> (i)]);
        sum += 10.0 * std::log10 ((eb + 1e-20) / (ea + 1e-20));
        ++count;
    }
    return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

/** How long each onset takes to rise, in ms (mean over hits): from where a 1 ms running RMS of
    the output first reaches a tenth of its peak to where it first reaches nine tenths, the
    peak taken within 10 ms of the onset (the hit, not the body after it) and the search starting
    48 ms ahead of it. Smear ahead of an attack, or a softened one, lengthens it. */
double riseTime (const Signal& out, const std::vector<int>& onsets, int latency, double rate)
{
    const auto before = static_cast<int> (0.048 * rate), after = static_cast<int> (0.052 * rate);
    const auto width = std::max (1, static_cast<int> (0.001 * rate));
    double sum = 0.0;
    int count = 0;
    for (const auto onset : onsets)
    {
        const auto at = onset + latency;
        if (at - before - width < 0 || at + after > static_cast<int> (out.size()))
            continue;
        std::vector<double> level (static_cast<std::size_t> (before + after));
        double running = 0.0;
        for (int i = at - before - width; i < at - before; ++i)
            running += static_cast<double> (out[static_cast<std::size_t> (i)]) * static_cast<double> (out[static_cast<std::size_t> (i)]);
        for (int i = at - before; i < at + after; ++i)
        {
            const auto entering = static_cast<double> (out[static_cast<std::size_t> (i)]);
            const auto leaving = static_cast<double> (out[static_cast<std::size_t> (i - width)]);
            running += entering * entering - leaving * leaving;
            level[static_cast<std::size_t> (i - (at - before))] = std::sqrt (std::max (running, 0.0) / width);
        }
        const auto peak = *std::max_element (level.begin() + before, level.begin() + before + static_cast<int> (0.010 * rate));
        const auto first = [&] (double share)
        { return static_cast<int> (std::find_if (level.begin(), level.end(), [&] (double v) { return v >= share * peak; }) - level.begin()); };
        sum += 1000.0 * (first (0.9) - first (0.1)) / rate;
        ++count;
    }
    return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

/** Worst partial error in cents over the harmonic tone and the pure tones. */
double worstPartialCents (const Factory& make, float semitones, double rate)
{
    const auto length = static_cast<int> (rate * 4);
    const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
    double worst = 0.0;

    struct Tone { double f0; int harmonics; };
    for (const auto& tone : { Tone { 220.0, 20 }, Tone { 200.0, 1 }, Tone { 213.0, 1 }, Tone { 227.0, 1 }, Tone { 240.0, 1 } })
    {
        // Band-limited sawtooth: partial h at amplitude 1/h.
        const auto x = vorlan::test::harmonicTone (tone.f0, tone.harmonics, rate, length, [&] (double f) { return 0.3 * tone.f0 / f; });
        auto s = make ({ x }, rate, semitones, false);
        const auto y = run (*s, { x })[0];
        for (int h = 1; h <= tone.harmonics; ++h)
        {
            const auto target = tone.f0 * h * ratio;
            if (target > rate * 0.45)
                break;
            const auto spacing = tone.f0 * ratio;
            const auto measured = vorlan::test::peakFrequency (y, static_cast<int> (rate), 131072, rate, target - spacing * 0.4, target + spacing * 0.4);
            worst = std::max (worst, std::abs (vorlan::test::cents (measured, target)));
        }
    }
    return worst;
}

/** Where a click comes out (envelope peak) minus where it went in. */
int measuredLatency (Shifter& s, double rate, const std::function<float (int)>& semitonesAt, int settleBlocks)
{
    const auto at = settleBlocks * blockSize + 333;
    const auto length = at + static_cast<int> (rate * 0.5);
    Signal x (static_cast<std::size_t> (length), 0.0f);
    x[static_cast<std::size_t> (at)] = 0.5f;
    const auto y = run (s, { x }, semitonesAt)[0];
    const Signal tail (y.begin() + at, y.end());
    return vorlan::test::envelopePeak (tail);
}

// ---------------------------------------------------------------------------------------------
// Chords in time: every output partial tracked in short windows

struct ChordCase
{
    std::string name;
    int group;  // index into chordGroups
    std::vector<vorlan::test::Note> notes;
    float semitones;
    unsigned seed;
};

const char* const chordGroups[] = { "pure pairs", "harmonic pairs", "triads, sevenths" };

/** Pairs of pure and of harmonic tones (a minor second to an octave above four base notes from
    55 Hz), triads and seventh chords of harmonic tones, each at a few shifts taken in turn from
    the whole range, with random starting phases (one seed per case). */
std::vector<ChordCase> chordCases()
{
    const double bases[] = { 55.0, 110.0, 233.08, 440.0 };
    const int intervals[] = { 1, 2, 3, 4, 5, 7, 9, 12 };
    const float shifts[] = { -12.0f, 7.0f, -5.0f, 3.0f, -1.0f, 0.05f, 12.0f, -7.0f, 5.0f, -3.0f, 1.0f, -0.05f, -4.3f, 2.7f, 9.6f, -10.2f };
    constexpr auto numShifts = sizeof shifts / sizeof shifts[0];
    const auto semitone = [] (double f, double st) { return f * std::pow (2.0, st / 12.0); };

    std::vector<ChordCase> cases;
    unsigned seed = 1;
    std::size_t turn = 0;
    char name[96];
    for (const auto harmonics : { 1, 8 })
        for (const auto base : bases)
            for (const auto interval : intervals)
                for (int k = 0; k < 3; ++k)
                {
                    const auto st = shifts[turn++ % numShifts];
                    std::snprintf (name, sizeof name, "%s %.2f + %d st, %+.2f", harmonics == 1 ? "pure" : "harmonic", base, interval, static_cast<double> (st));
                    cases.push_back ({ name, harmonics == 1 ? 0 : 1, { { base, harmonics, 0.25 }, { semitone (base, interval), harmonics, 0.25 } }, st, seed++ });
                }

    struct Shape { const char* name; std::vector<int> steps; };
    const Shape shapes[] = { { "major", { 0, 4, 7 } }, { "minor", { 0, 3, 7 } }, { "diminished", { 0, 3, 6 } }, { "sus4", { 0, 5, 7 } },
                             { "dominant 7", { 0, 4, 7, 10 } }, { "major 7", { 0, 4, 7, 11 } }, { "minor 7", { 0, 3, 7, 10 } } };
    for (const auto base : { 65.41, 130.81, 261.63, 392.0 })
        for (const auto& shape : shapes)
            for (int k = 0; k < 2; ++k)
            {
                const auto st = shifts[turn++ % numShifts];
                std::vector<vorlan::test::Note> notes;
                for (const auto step : shape.steps)
                    notes.push_back ({ semitone (base, step), 6, 0.15 });
                std::snprintf (name, sizeof name, "%s %.2f, %+.2f", shape.name, base, static_cast<double> (st));
                cases.push_back ({ name, 2, notes, st, seed++ });
            }

    // The pairs first heard to wander.
    cases.push_back ({ "pure 233.08 + 5 st, -5.00", 0, { { 233.08, 1, 0.25 }, { 311.13, 1, 0.25 } }, -5.0f, seed++ });
    cases.push_back ({ "pure 233.08 + 5 st, +3.00", 0, { { 233.08, 1, 0.25 }, { 311.13, 1, 0.25 } }, 3.0f, seed++ });
    cases.push_back ({ "pure 233.08 + 3 st, -12.00", 0, { { 233.08, 1, 0.25 }, { 277.18, 1, 0.25 } }, -12.0f, seed++ });
    return cases;
}

/** Tracking window for a chord: 16384 samples (0.34 s at 48 kHz), 32768 for bass notes. */
int trackingWindow (const std::vector<vorlan::test::Note>& notes)
{
    auto lowest = 1.0e9;
    for (const auto& n : notes)
        lowest = std::min (lowest, n.f0);
    return lowest < 100.0 ? 32768 : 16384;
}

/** The worst deviation in cents of any resolvable output partial from its exact target, in
    windows every 0.1 s once 0.4 s of output has passed; NaN when no partial is resolvable. */
double chordDrift (const Factory& make, const ChordCase& c, double rate, int& tracked)
{
    const auto length = static_cast<int> (rate * 3.0);
    const auto x = vorlan::test::chord (c.notes, rate, length, c.seed);
    auto s = make ({ x }, rate, c.semitones, false);
    const auto y = run (*s, { x })[0];

    const auto ratio = std::pow (2.0, static_cast<double> (c.semitones) / 12.0);
    auto targets = vorlan::test::chordPartials (c.notes, rate);
    for (auto& f : targets)
        f *= ratio;
    const auto window = trackingWindow (c.notes);
    const auto t = vorlan::test::resolvablePartials (targets, targets, window, rate);
    tracked = static_cast<int> (t.targets.size());
    if (t.targets.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const auto start = s->reportedLatency() + static_cast<int> (rate * 0.4);
    const auto drift = vorlan::test::worstDriftCents (y, start, length, window, static_cast<int> (rate * 0.1), rate, t.targets, t.halfWidths);
    return *std::max_element (drift.begin(), drift.end());
}

/** The same tracking on the input itself: what the measure reads on a perfect shifter. */
double chordFloor (const ChordCase& c, double rate)
{
    const auto length = static_cast<int> (rate * 3.0);
    const auto x = vorlan::test::chord (c.notes, rate, length, c.seed);
    const auto targets = vorlan::test::chordPartials (c.notes, rate);
    const auto window = trackingWindow (c.notes);
    const auto t = vorlan::test::resolvablePartials (targets, targets, window, rate);
    if (t.targets.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const auto drift = vorlan::test::worstDriftCents (x, static_cast<int> (rate * 0.4), length, window, static_cast<int> (rate * 0.1), rate, t.targets, t.halfWidths);
    return *std::max_element (drift.begin(), drift.end());
}

double quantile (std::vector<double> v, double q)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort (v.begin(), v.end());
    const auto at = q * static_cast<double> (v.size() - 1);
    const auto i = static_cast<std::size_t> (at);
    const auto f = at - static_cast<double> (i);
    return i + 1 < v.size() ? v[i] * (1.0 - f) + v[i + 1] * f : v[i];
}

double shareOver (const std::vector<double>& v, double limit)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * static_cast<double> (std::count_if (v.begin(), v.end(), [limit] (double d) { return d > limit; })) / static_cast<double> (v.size());
}

// ---------------------------------------------------------------------------------------------
// Moving pitch: notes whose pitch curves are known, every partial tracked in time

struct MovingCase
{
    std::string name;
    int group; // index into movingGroups
    vorlan::test::MovingMaterial material;
    bool formant;
    float semitones;
};

const char* const movingGroups[] = { "vibrato notes", "vibrato triads", "ensemble", "gliding triads", "voices, formant on" };

/** A vowel moving between /i/ (F1 300, F2 2300 Hz) and /a/ (700, 1200 Hz) once a second, with a
    third formant at 2.7 kHz: a voice's spectral envelope. */
double movingVowel (double hz, double t)
{
    const auto peak = [] (double f, double centre, double width) { return 1.0 / (1.0 + std::pow ((f - centre) / width, 2.0)); };
    const auto u = std::fmod (t, 1.0);
    const auto open = u < 0.35 ? 0.0 : u < 0.5 ? (u - 0.35) / 0.15 : u < 0.85 ? 1.0 : 1.0 - (u - 0.85) / 0.15;
    const auto f1 = 300.0 + 400.0 * open, f2 = 2300.0 - 1100.0 * open;
    return 0.05 + peak (hz, f1, 90.0) + 0.5 * peak (hz, f2, 120.0) + 0.25 * peak (hz, 2700.0, 150.0);
}

/** Single notes with vibrato (10-50 c, 4-7 Hz, 98 to 784 Hz), triads whose notes each have
    their own vibrato, an ensemble (three voices a note, detuned +-8 c, each with its own
    vibrato), triads gliding 2 semitones in a second and back, and voices with vibrato under
    moving formants (FORMANT on), each at -7, -3, +4 and +7. Six harmonics at 1/h (voices: to
    4 kHz), random phases. */
std::vector<MovingCase> movingCases()
{
    using vorlan::test::MovingNote;
    const auto semitone = [] (double f, double st) { return f * std::pow (2.0, st / 12.0); };
    std::vector<std::pair<std::string, MovingCase>> materials;
    const auto note = [] (double f0, double depth, double rate, double phase) { MovingNote n; n.f0 = f0; n.depthCents = depth; n.vibratoHz = rate; n.vibratoPhase = phase; return n; };

    struct Vibrato { double f0, depth, rate; };
    for (const auto& v : { Vibrato { 98.0, 30.0, 5.0 }, Vibrato { 196.0, 25.0, 5.5 }, Vibrato { 262.0, 25.0, 5.5 }, Vibrato { 330.0, 10.0, 4.0 },
                           Vibrato { 392.0, 25.0, 5.5 }, Vibrato { 523.0, 40.0, 6.5 }, Vibrato { 784.0, 50.0, 7.0 } })
    {
        char name[64];
        std::snprintf (name, sizeof name, "note %g Hz, %g c at %g Hz", v.f0, v.depth, v.rate);
        materials.push_back ({ name, { "", 0, { { note (v.f0, v.depth, v.rate, 0.0) }, {} }, false, 0.0f } });
    }
    for (const auto base : { 130.81, 261.63 })
    {
        char name[64];
        std::snprintf (name, sizeof name, "major triad %g Hz, vibrato each", base);
        materials.push_back ({ name, { "", 1, { { note (base, 25.0, 4.7, 0.0), note (semitone (base, 4), 20.0, 5.6, 2.1), note (semitone (base, 7), 30.0, 6.3, 4.2) }, {} }, false, 0.0f } });
    }
    {
        vorlan::test::MovingMaterial ensemble;
        int group = 0;
        for (const auto f0 : { 196.0, 246.94, 293.66 })
        {
            for (const auto detune : { 0.0, -8.0, 8.0 })
            {
                auto n = note (semitone (f0, detune / 100.0), 15.0 + 2.0 * group + detune * 0.5, 5.0 + 0.4 * group + detune * 0.05, 1.3 * group + detune);
                n.group = group;
                n.amplitude = 0.12;
                ensemble.notes.push_back (n);
            }
            ++group;
        }
        materials.push_back ({ "ensemble G major 196 Hz, 3 voices a note", { "", 2, ensemble, false, 0.0f } });
    }
    for (const auto& [base, third] : { std::pair { 130.81, 3 }, std::pair { 261.63, 4 } })
    {
        vorlan::test::MovingMaterial glide;
        for (const auto step : { 0, third, 7 })
        {
            auto n = note (semitone (base, step), 0.0, 5.0, 0.0);
            n.glideCents = 200.0;
            n.glideSeconds = 1.0;
            glide.notes.push_back (n);
        }
        char name[64];
        std::snprintf (name, sizeof name, "%s triad %g Hz gliding 2 st in 1 s", third == 3 ? "minor" : "major", base);
        materials.push_back ({ name, { "", 3, glide, false, 0.0f } });
    }
    for (const auto& [f0, label] : { std::pair { 100.0, "low voice" }, std::pair { 220.0, "high voice" } })
    {
        auto n = note (f0, 30.0, 5.2, 0.0);
        n.harmonics = static_cast<int> (4000.0 / f0);
        n.amplitude = 0.1;
        char name[64];
        std::snprintf (name, sizeof name, "%s %g Hz, vibrato, moving vowel", label, f0);
        materials.push_back ({ name, { "", 4, { { n }, movingVowel }, true, 0.0f } });
    }

    std::vector<MovingCase> cases;
    for (const auto& [name, m] : materials)
        for (const auto st : { -7.0f, -3.0f, 4.0f, 7.0f })
        {
            auto c = m;
            char label[96];
            std::snprintf (label, sizeof label, "%s, %+g", name.c_str(), static_cast<double> (st));
            c.name = label;
            c.semitones = st;
            cases.push_back (c);
        }
    return cases;
}

// ---------------------------------------------------------------------------------------------
// An attack over held notes

/** A plucked note: a decaying sawtooth (all partials to 12 kHz) with a 4 ms noise burst on top. */
Signal pluck (double f0, double rate, int length, unsigned seed)
{
    Signal x (static_cast<std::size_t> (length), 0.0f);
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    const auto burst = static_cast<int> (0.004 * rate);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (int h = 1; f0 * h < 12000.0; ++h)
            v += 0.3 / h * std::sin (2.0 * M_PI * f0 * h * i / rate);
        const auto decay = std::exp (-static_cast<double> (i) / (0.25 * rate));
        x[static_cast<std::size_t> (i)] = static_cast<float> (v * decay) + (i < burst ? noise (rng) : 0.0f);
    }
    return x;
}

/** What lies above cutoffHz, where only the pluck lives: an 8th-order Butterworth high-pass run
    forwards and then backwards (zero phase, 16th-order slopes). A brick wall in frequency would
    ring ahead of every attack for tens of milliseconds and read as pre-echo that no engine made;
    this filter's ringing dies out within a few milliseconds. */
Signal highPassed (const Signal& x, double rate, double cutoffHz)
{
    constexpr int order = 8;
    const auto w0 = 2.0 * M_PI * cutoffHz / rate;
    const auto cosW = std::cos (w0);
    std::vector<double> y (x.begin(), x.end());
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int k = 1; k <= order / 2; ++k)
        {
            // One section of the cascade: the Butterworth Q of pole pair k.
            const auto q = 1.0 / (2.0 * std::cos (M_PI * (2.0 * k - 1.0) / (2.0 * order)));
            const auto alpha = std::sin (w0) / (2.0 * q);
            const auto a0 = 1.0 + alpha;
            const auto b0 = (1.0 + cosW) / 2.0 / a0, b1 = -(1.0 + cosW) / a0, b2 = b0;
            const auto a1 = -2.0 * cosW / a0, a2 = (1.0 - alpha) / a0;
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
            for (auto& v : y)
            {
                const auto out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = v;
                y2 = y1;
                y1 = out;
                v = out;
            }
        }
        std::reverse (y.begin(), y.end());
    }
    return Signal (y.begin(), y.end());
}

// At most five configurations of ours and R3.
constexpr int maxEngines = 6;

double median3 (double a, double b, double c)
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}
} // namespace

int main (int argc, char** argv)
{
    // --quick: 5 s CPU runs instead of 20 s; --cases: every chord case's drift, not only the
    // worst; --only SECTION: one of cpu, latency, partials, chords, attack, moving, voices, formants,
    // transients, allocations; --ours: our engine alone (quick turns while tuning); --ms LIST:
    // our engine with frames of each of these lengths in ms (its latency), one column each; a
    // length whose sizes are a preset's runs that preset (FrameSizes: 120 the plug-in's, 50 the
    // low-latency one, the two run without --ms; "--ms 120,100,75,50" charts quality against
    // latency); A/S: a low-delay pair, frames of A ms analysed and S ms synthesised (latency S).
    auto quick = false, everyCase = false, oursOnly = false;
    // Our engine's configurations, one column each: the framing at any rate, and its label.
    using Sizes = std::function<FrameSizes (double)>;
    std::vector<std::pair<std::string, Sizes>> configurations;
    const Sizes plugIn = [] (double r) { return FrameSizes::plugIn (r); };
    const Sizes lowLatency = [] (double r) { return FrameSizes::lowLatency (r); };
    // A configuration named by its lengths: a preset's own where its sizes are the preset's.
    const auto byLength = [&] (double ms, double synthesis) -> std::pair<std::string, Sizes>
    {
        char label[48];
        if (synthesis > 0.0)
        {
            std::snprintf (label, sizeof label, "VORLAN %g/%g ms", ms, synthesis);
            return { label, [ms, synthesis] (double r) { return FrameSizes::lowDelayPair (r, ms / 1000.0, synthesis / 1000.0); } };
        }
        const auto sizes = FrameSizes::symmetric (48000.0, ms / 1000.0);
        if (sizes == FrameSizes::plugIn (48000.0))
            return { "VORLAN", plugIn };
        std::snprintf (label, sizeof label, "VORLAN %g ms", ms);
        if (sizes == FrameSizes::lowLatency (48000.0))
            return { label, lowLatency };
        return { label, [ms] (double r) { return FrameSizes::symmetric (r, ms / 1000.0); } };
    };
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto ok = true;
        if (arg == "--quick")
            quick = true;
        else if (arg == "--cases")
            everyCase = true;
        else if (arg == "--ours")
            oursOnly = true;
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--ms" && i + 1 < argc)
        {
            std::string list = argv[++i];
            for (std::size_t at = 0; ok && at <= list.size();)
            {
                const auto end = std::min (list.find (',', at), list.size());
                const auto item = list.substr (at, end - at);
                const auto slash = item.find ('/');
                const auto ms = std::atof (item.substr (0, slash).c_str());
                const auto synthesis = slash == std::string::npos ? 0.0 : std::atof (item.substr (slash + 1).c_str());
                ok = ms >= 5.0 && ms <= 1000.0 && configurations.size() < 5 && (slash == std::string::npos || (synthesis >= 5.0 && synthesis < ms));
                configurations.push_back (byLength (ms, synthesis));
                at = end + 1;
            }
        }
        else
            ok = false;
        if (! ok)
        {
            std::fprintf (stderr, "usage: engine-quality [--quick] [--cases] [--ours] [--ms T[,T...]] [--only cpu|latency|partials|chords|attack|moving|voices|formants|transients|allocations]\n");
            return 2;
        }
    }
    if (configurations.empty())
    {
        const auto low = FrameSizes::lowLatency (48000.0);
        char label[48];
        std::snprintf (label, sizeof label, "VORLAN %g ms", 1000.0 * low.block / 48000.0);
        configurations = { { "VORLAN", plugIn }, { label, lowLatency } };
    }
    auto wanted = [&only] (const char* section) { return only.empty() || only == section; };

    const Factory r3 = [] (const Channels& input, double rate, float semitones, bool formant)
    {
        auto s = makeRubberBandR3 (rubberBandPriming (input, rate, blockSize, semitones, formant));
        s->prepare (static_cast<int> (input.size()), rate, blockSize);
        s->setFormantHold (formant);
        s->setSemitones (semitones);
        return s;
    };
    // Our engine in each configuration asked for, then R3: one column each.
    std::vector<std::pair<std::string, Factory>> engines;
    for (const auto& [label, sizes] : configurations)
        engines.emplace_back (label, [sizes = sizes] (const Channels& input, double rate, float semitones, bool formant)
        {
            auto s = makeVorlan (sizes);
            s->prepare (static_cast<int> (input.size()), rate, blockSize);
            s->setFormantHold (formant);
            s->setSemitones (semitones);
            return s;
        });
    const auto withR3 = ! oursOnly;
    if (withR3)
        engines.emplace_back ("R3", r3);
    const auto engineCount = static_cast<int> (engines.size());

    double speechRate = 48000.0, drumRate = 44100.0;
    const auto voice = speech (speechRate);
    std::vector<int> onsets;
    const auto hits = drums (drumRate, onsets);
    if (voice.empty() || hits.empty())
    {
        std::fprintf (stderr, "engine-quality: speech (alsa-utils) or drum (hydrogen-data) material missing; run scripts/setup.sh\n");
        return 1;
    }

    // One column per engine, then (with R3) each of ours against R3.
    std::printf ("%-46s", "measure");
    for (const auto& e : engines)
        std::printf (" %14s", e.first.c_str());
    if (withR3)
        for (int e = 0; e + 1 < engineCount; ++e)
        {
            const auto& name = engines[static_cast<std::size_t> (e)].first;
            std::printf (" %14s", name == "VORLAN" ? "ours/R3" : (name.substr (7) + "/R3").c_str());
        }
    std::printf ("\n");
    auto row = [&] (const std::string& what, const std::vector<double>& values, int decimals, bool ratio)
    {
        std::printf ("%-46s", what.c_str());
        for (const auto v : values)
            std::printf (" %14.*f", decimals, v);
        if (ratio && withR3)
            for (std::size_t e = 0; e + 1 < values.size(); ++e)
                std::printf (" %14.3f", values[e] / values.back());
        std::printf ("\n");
        std::fflush (stdout);
    };
    // The first engineCount values of a per-engine array, or what f gives for each engine.
    const auto each = [&] (const auto& perEngine) { return std::vector<double> (std::begin (perEngine), std::begin (perEngine) + engineCount); };
    const auto byEngine = [&] (const auto& f)
    {
        std::vector<double> v;
        for (int e = 0; e < engineCount; ++e)
            v.push_back (static_cast<double> (f (e)));
        return v;
    };
    const auto same = [&] (double v) { return std::vector<double> (static_cast<std::size_t> (engineCount), v); };

    // CPU: 48 kHz stereo, 512-sample blocks, +7, median of 3 runs.
    if (wanted ("cpu"))
    {
        const auto seconds = quick ? 5.0 : 20.0;
        const auto length = static_cast<std::size_t> (48000.0 * seconds);
        const Channels stereo { loopTo (voice, length), loopTo (Signal (voice.rbegin(), voice.rend()), length) };
        for (const auto formant : { false, true })
        {
            // The engines take turns, so a stretch of load on this shared machine falls on both,
            // and each run goes on (the material again, the stream continuing) until it has
            // taken a second of CPU, so that a short run is not one scheduler hiccup.
            double runs[maxEngines][3] {};
            for (int r = 0; r < 3; ++r)
                for (int e = 0; e < engineCount; ++e)
                {
                    auto s = engines[static_cast<std::size_t> (e)].second (stereo, 48000.0, 7.0f, formant);
                    auto cpu = 0.0, audio = 0.0;
                    do
                    {
                        auto once = 0.0;
                        run (*s, stereo, {}, &once);
                        cpu += once;
                        audio += seconds;
                    } while (cpu < 1.0);
                    runs[e][r] = cpu / audio;
                }
            double cpu[maxEngines] {};
            for (int e = 0; e < engineCount; ++e)
                cpu[e] = median3 (runs[e][0], runs[e][1], runs[e][2]);
            row (std::string ("CPU s per audio s, +7, formant ") + (formant ? "on" : "off"), each (cpu), 5, true);
        }
    }

    // Latency: reported against a click, at -12, 0, +12 and after a sweep.
    if (wanted ("latency"))
    {
        struct Case { const char* name; float semitones; bool sweep; };
        for (const auto& c : { Case { "-12", -12.0f, false }, Case { "0", 0.0f, false }, Case { "+12", 12.0f, false }, Case { "+5 after a +-12 sweep", 5.0f, true } })
        {
            int reported[maxEngines] {}, measured[maxEngines] {};
            for (int e = 0; e < engineCount; ++e)
            {
                const Channels probe { Signal (static_cast<std::size_t> (48000 * 3), 0.0f) };
                auto s = engines[static_cast<std::size_t> (e)].second (probe, 48000.0, c.semitones, false);
                const auto settle = c.sweep ? 120 : 8;
                const auto schedule = [&] (int block) {
                    if (c.sweep && block < settle)
                        return 12.0f * std::sin (static_cast<float> (block) * 0.11f);
                    return c.semitones;
                };
                measured[e] = measuredLatency (*s, 48000.0, schedule, settle);
                reported[e] = s->reportedLatency();
            }
            row (std::string ("latency reported, ") + c.name, each (reported), 0, false);
            row (std::string ("latency measured, ") + c.name, each (measured), 0, false);
        }
    }

    // Partials: worst error in cents.
    if (wanted ("partials"))
    for (const auto semitones : { -12.0f, -5.0f, 0.05f, 7.0f, 12.0f })
    {
        double worst[maxEngines] {};
        for (int e = 0; e < engineCount; ++e)
            worst[e] = worstPartialCents (engines[static_cast<std::size_t> (e)].second, semitones, 48000.0);
        char name[64];
        std::snprintf (name, sizeof name, "worst partial error (cents), %+.2f", static_cast<double> (semitones));
        row (name, each (worst), 3, false);
    }

    // Chords in time: per case the worst drift of any output partial from its exact target,
    // tracked every 0.1 s; the spread of that over the cases of each group.
    if (wanted ("chords"))
    {
        const auto cases = chordCases();
        std::vector<double> drift[maxEngines][5], floor;
        struct Worst { double cents; double other; std::string name; };
        std::vector<Worst> worst[maxEngines];
        int tracked = 0, resolved = 0;
        for (const auto& c : cases)
        {
            double d[maxEngines] {};
            for (int e = 0; e < engineCount; ++e)
                d[e] = chordDrift (engines[static_cast<std::size_t> (e)].second, c, 48000.0, tracked);
            if (std::any_of (d, d + engineCount, [] (double v) { return std::isnan (v); }))
                continue;
            if (everyCase)
            {
                std::printf ("  case %-44s", c.name.c_str());
                for (int e = 0; e < engineCount; ++e)
                    std::printf (" %8.2f c", d[e]);
                std::printf ("\n");
            }
            ++resolved;
            if (const auto f = chordFloor (c, 48000.0); ! std::isnan (f))
                floor.push_back (f);
            const auto bass = c.notes.front().f0 < 100.0;
            const auto close = c.group < 2 && c.notes[1].f0 / c.notes[0].f0 < 1.13 && c.notes[0].f0 >= 110.0;
            for (int e = 0; e < engineCount; ++e)
            {
                drift[e][c.group].push_back (d[e]);
                drift[e][3].push_back (d[e]);
                if (bass)
                    drift[e][4].push_back (d[e]);
                worst[e].push_back ({ d[e], d[e == engineCount - 1 ? 0 : engineCount - 1], c.name });
            }
            if (close)
                for (int e = 0; e < engineCount; ++e)
                    worst[e].back().name += " (close)";
        }

        // Close pairs: a semitone or a tone apart, from 110 Hz up.
        std::vector<double> closePairs[maxEngines];
        for (int e = 0; e < engineCount; ++e)
            for (const auto& w : worst[e])
                if (w.name.find ("(close)") != std::string::npos)
                    closePairs[e].push_back (w.cents);

        char name[96];
        std::snprintf (name, sizeof name, "chords: cases with resolvable partials");
        row (name, same (resolved), 0, false);
        row ("chords: the tracker on the input, worst (c)", same (*std::max_element (floor.begin(), floor.end())), 3, false);
        const char* groupNames[] = { chordGroups[0], chordGroups[1], chordGroups[2], "all", "bass (55-65 Hz)" };
        for (std::size_t g = 0; g < 6; ++g)
        {
            const auto of = [&] (int e) -> const std::vector<double>& { return g < 5 ? drift[e][g] : closePairs[e]; };
            const std::string group = g < 5 ? groupNames[g] : "close pairs (1-2 st, >= 110 Hz)";
            std::snprintf (name, sizeof name, "drift (c) %s, n=%zu: median", group.c_str(), of (0).size());
            row (name, byEngine ([&] (int e) { return quantile (of (e), 0.5); }), 2, false);
            row ("    90th percentile", byEngine ([&] (int e) { return quantile (of (e), 0.9); }), 2, false);
            row ("    % of cases over 5 c", byEngine ([&] (int e) { return shareOver (of (e), 5.0); }), 0, false);
        }
        for (int e = 0; e < engineCount; ++e)
        {
            auto& w = worst[e];
            std::sort (w.begin(), w.end(), [] (const Worst& p, const Worst& q) { return p.cents > q.cents; });
            const auto& other = engines[static_cast<std::size_t> (e == engineCount - 1 ? 0 : engineCount - 1)].first;
            std::printf ("  worst cases for %s (%s, then %s):\n", engines[static_cast<std::size_t> (e)].first.c_str(), engines[static_cast<std::size_t> (e)].first.c_str(), other.c_str());
            for (std::size_t i = 0; i < std::min<std::size_t> (5, w.size()); ++i)
                std::printf ("    %-44s %8.2f c %8.2f c\n", w[i].name.c_str(), w[i].cents, w[i].other);
        }
        std::fflush (stdout);
    }

    // An attack over held notes: a pluck at 2 s over a sustained triad (harmonic tones, random
    // phases). The held partials are tracked every 50 ms from 0.6 s before the pluck to 0.8 s
    // after it; the pluck's pre-echo is read above the held partials, where only the pluck lives
    // (beside it what the triad alone leaves there: the floor of that reading), and the same
    // pluck from silence.
    if (wanted ("attack"))
    for (const auto semitones : { -12.0f, -7.0f, 5.0f, 12.0f })
    {
        const auto rate = 48000.0;
        const auto length = static_cast<int> (rate * 3.5), attack = static_cast<int> (rate * 2.0);
        const std::vector<vorlan::test::Note> held { { 130.81, 6, 0.15 }, { 164.81, 6, 0.15 }, { 196.0, 6, 0.15 } };
        const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
        double drift[maxEngines] {}, echoOver[maxEngines] {}, echoFloor[maxEngines] {}, echoAlone[maxEngines] {}, echoAloneBand[maxEngines] {};
        for (unsigned seed = 1; seed <= 2; ++seed)
        {
            auto x = vorlan::test::chord (held, rate, length, seed);
            const auto p = pluck (415.3, rate, length - attack, seed);
            Signal alone (static_cast<std::size_t> (length), 0.0f);
            for (std::size_t i = 0; i < p.size(); ++i)
            {
                x[static_cast<std::size_t> (attack) + i] += p[i];
                alone[static_cast<std::size_t> (attack) + i] = p[i];
            }

            auto heldTargets = vorlan::test::chordPartials (held, rate);
            auto all = heldTargets;
            for (int h = 1; 415.3 * h < 12000.0; ++h)
                all.push_back (415.3 * h);
            auto top = 0.0;
            for (auto& f : heldTargets)
            {
                f *= ratio;
                top = std::max (top, f);
            }
            for (auto& f : all)
                f *= ratio;
            const auto t = vorlan::test::resolvablePartials (heldTargets, all, 16384, rate);
            const auto cutoff = 1.3 * top;

            for (int e = 0; e < engineCount; ++e)
            {
                const Channels mono { x };
                auto probe = engines[static_cast<std::size_t> (e)].second (mono, rate, semitones, false);
                const auto delay = measuredLatency (*probe, rate, [=] (int) { return semitones; }, 8);
                auto s = engines[static_cast<std::size_t> (e)].second (mono, rate, semitones, false);
                const auto y = run (*s, mono)[0];
                const auto from = attack + delay - static_cast<int> (0.6 * rate);
                const auto d = vorlan::test::worstDriftCents (y, from, from + static_cast<int> (1.4 * rate) + 16384, 16384, static_cast<int> (0.05 * rate), rate, t.targets, t.halfWidths);
                drift[e] = std::max (drift[e], *std::max_element (d.begin(), d.end()));
                const auto band = highPassed (y, rate, cutoff);
                echoOver[e] += 0.5 * preEcho (band, { attack }, delay, rate);

                // What the triad alone leaves in that band and time, against the same pluck.
                const Channels triad { vorlan::test::chord (held, rate, length, seed) };
                auto u = engines[static_cast<std::size_t> (e)].second (triad, rate, semitones, false);
                const auto triadBand = highPassed (run (*u, triad)[0], rate, cutoff);
                Signal spliced (triadBand.begin(), triadBand.begin() + attack + delay);
                spliced.insert (spliced.end(), band.begin() + attack + delay, band.end());
                echoFloor[e] += 0.5 * preEcho (spliced, { attack }, delay, rate);

                const Channels silence { alone };
                auto q = engines[static_cast<std::size_t> (e)].second (silence, rate, semitones, false);
                const auto fromSilence = run (*q, silence)[0];
                echoAlone[e] += 0.5 * preEcho (fromSilence, { attack }, delay, rate);
                echoAloneBand[e] += 0.5 * preEcho (highPassed (fromSilence, rate, cutoff), { attack }, delay, rate);
            }
        }
        char name[96];
        std::snprintf (name, sizeof name, "pluck over a triad, %+.0f: held drift (c)", static_cast<double> (semitones));
        row (name, each (drift), 2, false);
        std::snprintf (name, sizeof name, "    pluck pre-echo over the triad (dB)");
        row (name, each (echoOver), 1, false);
        row ("    the same, the triad alone before it (dB)", each (echoFloor), 1, false);
        row ("    the same band, the pluck from silence (dB)", each (echoAloneBand), 1, false);
        std::snprintf (name, sizeof name, "    pluck pre-echo from silence (dB)");
        row (name, each (echoAlone), 1, false);
    }

    // Voices the engine was never tuned on: espeak-ng, two male and two female, three sentences
    // each. Formants held at +-7 and +-12: per shift the median over the voices of the formant
    // distance; at +-12 the sibilants' 4-10 kHz level against the input's (0 dB: kept), over the
    // part of that band the shift can reach.
    if (wanted ("voices"))
    {
        const char* voices[] = { "en-us+m3", "en-gb+m1", "en-us+f2", "en-gb+f4" };
        std::vector<Signal> clips;
        double voiceRate = 22050.0;
        for (const auto* v : voices)
            if (auto clip = spoken (v, voiceRate); ! clip.empty())
                clips.push_back (clip);
        if (clips.size() != std::size (voices))
            std::printf ("voices: espeak-ng missing; run scripts/setup.sh\n");
        else
            for (const auto semitones : { -12.0f, -7.0f, 7.0f, 12.0f })
            {
                std::vector<double> distance[maxEngines], sibilance[maxEngines];
                for (const auto& clip : clips)
                    for (int e = 0; e < engineCount; ++e)
                    {
                        const Channels mono { clip };
                        auto s = engines[static_cast<std::size_t> (e)].second (mono, voiceRate, semitones, true);
                        const auto [y, latency] = runWhole (*s, clip);
                        distance[e].push_back (formantDistance (clip, y, latency, voiceRate));
                        sibilance[e].push_back (sibilantLevelChange (clip, y, latency, voiceRate, std::pow (2.0, static_cast<double> (semitones) / 12.0)));
                    }
                char name[96];
                std::snprintf (name, sizeof name, "voices: formant distance (dB), %+.0f, median", static_cast<double> (semitones));
                row (name, byEngine ([&] (int e) { return quantile (distance[e], 0.5); }), 2, false);
                if (std::abs (semitones) > 10.0f)
                {
                    std::snprintf (name, sizeof name, "voices: sibilant level (dB), %+.0f, median", static_cast<double> (semitones));
                    row (name, byEngine ([&] (int e) { return quantile (sibilance[e], 0.5); }), 1, false);
                }
            }
    }

    // Moving pitch: per case the 90th percentile of every partial's deviation from its exact
    // target (the same tracker on the input, times the ratio), 4096-sample Hann windows every
    // 5 ms from 0.4 s on, the output aligned by where a click comes out (for ours the reported
    // latency); and how late the output's pitch curves come after that (the lag, ms).
    if (wanted ("moving"))
    {
        const auto rate = 48000.0;
        const auto length = static_cast<int> (rate * 3.0);
        const auto cases = movingCases();
        constexpr auto groups = std::size (movingGroups);
        std::vector<double> p90[maxEngines][groups + 1], lag[maxEngines][groups + 1];
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const auto& c = cases[i];
            const auto x = vorlan::test::render (c.material, rate, length, static_cast<unsigned> (i + 1));
            const auto ratio = std::pow (2.0, static_cast<double> (c.semitones) / 12.0);
            double d[maxEngines] {}, l[maxEngines] {};
            for (int e = 0; e < engineCount; ++e)
            {
                const Channels mono { x };
                auto probe = engines[static_cast<std::size_t> (e)].second (mono, rate, c.semitones, c.formant);
                const auto delay = measuredLatency (*probe, rate, [&] (int) { return c.semitones; }, 8);
                auto s = engines[static_cast<std::size_t> (e)].second (mono, rate, c.semitones, c.formant);
                const auto y = run (*s, mono)[0];
                const auto r = vorlan::test::compareMovingPitch (c.material, x, y, delay, ratio, rate, static_cast<int> (0.4 * rate),
                                                                 length - delay - 2048);
                d[e] = quantile (r.deviations, 0.9);
                l[e] = r.lagMs;
                for (const auto g : { static_cast<std::size_t> (c.group), groups })
                {
                    p90[e][g].push_back (d[e]);
                    if (! std::isnan (l[e]))
                        lag[e][g].push_back (std::abs (l[e]));
                }
            }
            if (everyCase)
            {
                std::printf ("  case %-44s", c.name.c_str());
                for (int e = 0; e < engineCount; ++e)
                    std::printf (" %6.2f c %5.1f ms", d[e], l[e]);
                std::printf ("\n");
            }
        }
        char name[96];
        for (std::size_t g = 0; g <= groups; ++g)
        {
            const std::string group = g < groups ? movingGroups[g] : "all";
            std::snprintf (name, sizeof name, "moving pitch (c) %s, n=%zu: median p90", group.c_str(), p90[0][g].size());
            row (name, byEngine ([&] (int e) { return quantile (p90[e][g], 0.5); }), 2, false);
            row (g < groups ? "    worst p90" : "    90th percentile of p90",
                 byEngine ([&] (int e) { return g < groups ? quantile (p90[e][g], 1.0) : quantile (p90[e][g], 0.9); }), 2, false);
            row ("    lag (ms): median |lag|", byEngine ([&] (int e) { return quantile (lag[e][g], 0.5); }), 1, false);
            row ("    lag (ms): worst |lag|", byEngine ([&] (int e) { return quantile (lag[e][g], 1.0); }), 1, false);
        }
    }

    // Low male voices, formants held: espeak-ng's American voice pitched down (f0 near 75 Hz)
    // and flite's "rms" voice (another synthesiser, f0 near 105 Hz, installed by
    // scripts/setup.sh), each alone: the distance to the input's envelope.
    if (wanted ("voices"))
    {
        struct Low { const char* name; std::function<std::string (const std::string&, const std::string&)> say; };
        const Low lows[] = {
            { "espeak-ng en-us -p 20 (f0 75 Hz)", [] (const std::string& text, const std::string& path) { return "espeak-ng -v en-us -p 20 -w " + path + " \"" + text + "\""; } },
            { "flite rms (f0 105 Hz)", [] (const std::string& text, const std::string& path) { return "flite -voice rms -t \"" + text + "\" -o " + path; } },
        };
        for (const auto& low : lows)
        {
            double lowRate = 22050.0;
            const auto clip = spokenBy (low.say, lowRate);
            if (clip.empty())
            {
                std::printf ("low voice %s: synthesiser missing; run scripts/setup.sh\n", low.name);
                continue;
            }
            // Not -12: at 16 kHz (flite) that leaves nothing above 4 kHz of the measured band.
            for (const auto semitones : { -7.0f, 7.0f, 12.0f })
            {
                char name[96];
                std::snprintf (name, sizeof name, "low voice, %s, %+.0f (dB)", low.name, static_cast<double> (semitones));
                row (name, byEngine ([&] (int e)
                {
                    const Channels mono { clip };
                    auto s = engines[static_cast<std::size_t> (e)].second (mono, lowRate, semitones, true);
                    const auto [y, latency] = runWhole (*s, clip);
                    return formantDistance (clip, y, latency, lowRate);
                }), 2, false);
            }
        }
    }

    // Synthetic voices whose exact shift is known: harmonics under a vowel envelope, with
    // intonation (f0 120 +- 20 Hz at 0.7 Hz), with formants moving between /i/ and /a/ (f0
    // 110 Hz), and both. The same voice made at f0 times the transposition is what a perfect
    // formant-holding shifter gives; the distance is to that voice's envelope. (Measured against
    // the input's envelope instead, a shifted-up voice scores worse the cleaner its harmonics
    // are: the exact shift itself scores above some shifters there.)
    if (wanted ("voices"))
    {
        const auto synthRate = 22050.0;
        for (const auto semitones : { -12.0f, -7.0f, 7.0f, 12.0f })
        {
            const auto ratio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
            double distance[maxEngines] {};
            for (const auto kind : { SyntheticVoice::intonation, SyntheticVoice::movingFormants, SyntheticVoice::both })
            {
                const auto x = syntheticVoice (kind, synthRate, 1.0);
                const auto exact = syntheticVoice (kind, synthRate, ratio);
                for (int e = 0; e < engineCount; ++e)
                {
                    const Channels mono { x };
                    auto s = engines[static_cast<std::size_t> (e)].second (mono, synthRate, semitones, true);
                    const auto [y, latency] = runWhole (*s, x);
                    distance[e] += formantDistance (exact, y, latency, synthRate) / 3.0;
                }
            }
            char name[96];
            std::snprintf (name, sizeof name, "synthetic voices: to the exact shift (dB), %+.0f", static_cast<double> (semitones));
            row (name, each (distance), 2, false);
        }
    }

    // Formants: speech at +-7, compensation on and off.
    if (wanted ("formants"))
    for (const auto semitones : { -7.0f, 7.0f })
        for (const auto formant : { true, false })
        {
            double distance[maxEngines] {};
            for (int e = 0; e < engineCount; ++e)
            {
                const Channels mono { voice };
                auto s = engines[static_cast<std::size_t> (e)].second (mono, speechRate, semitones, formant);
                const auto [y, latency] = runWhole (*s, voice);
                distance[e] = formantDistance (voice, y, latency, speechRate);
            }
            char name[64];
            std::snprintf (name, sizeof name, "formant distance (dB), %+.0f, formant %s", static_cast<double> (semitones), formant ? "on" : "off");
            row (name, each (distance), 2, false);
            if (! formant)
            {
                // The ceiling for "off" with this material and measure, the same for any engine.
                const auto exact = exactMoveDistance (voice, speechRate, semitones);
                std::snprintf (name, sizeof name, "formant distance (dB), %+.0f, exact move", static_cast<double> (semitones));
                row (name, same (exact), 2, false);
            }
        }

    // Transients: drum hits at +-7, each engine's output aligned by where a click comes out at
    // the same setting (for ours that is the reported latency; R3's moves with the pitch).
    if (wanted ("transients"))
    for (const auto semitones : { -7.0f, 7.0f })
    {
        double echo[maxEngines] {}, rise[maxEngines] {};
        for (int e = 0; e < engineCount; ++e)
        {
            const Channels mono { hits };
            auto probe = engines[static_cast<std::size_t> (e)].second (mono, drumRate, semitones, false);
            const auto delay = measuredLatency (*probe, drumRate, [=] (int) { return semitones; }, 8);
            auto s = engines[static_cast<std::size_t> (e)].second (mono, drumRate, semitones, false);
            const auto y = run (*s, mono)[0];
            echo[e] = preEcho (y, onsets, delay, drumRate);
            rise[e] = riseTime (y, onsets, delay, drumRate);
        }
        char name[64];
        std::snprintf (name, sizeof name, "pre-echo (dB), %+.0f", static_cast<double> (semitones));
        row (name, each (echo), 1, false);
        std::snprintf (name, sizeof name, "    onset rise time (ms; the input's: %.1f)", riseTime (hits, onsets, 0, drumRate));
        row (name, each (rise), 1, false);
    }

    // Allocations inside process during a +-12 sweep (stereo, formant toggling).
    if (wanted ("allocations"))
    {
        std::int64_t allocs[maxEngines] {};
        const auto length = static_cast<std::size_t> (48000 * 4);
        const Channels stereo { loopTo (voice, length), loopTo (voice, length) };
        for (int e = 0; e < engineCount; ++e)
        {
            auto s = engines[static_cast<std::size_t> (e)].second (stereo, 48000.0, 0.0f, false);
            run (*s, stereo, [] (int block) { return 12.0f * std::sin (static_cast<float> (block) * 0.05f); }, nullptr, &allocs[e]);
        }
        row ("allocations in process, +-12 sweep", each (allocs), 0, false);
    }
    return 0;
}
