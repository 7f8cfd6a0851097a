// What the sections of engine-quality share: the material every run loads, running a shifter,
// the measures more than one section takes, and the table.

#include "EngineQuality.h"
#include "measure/AllocationCounter.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

namespace vorlan::bench
{
namespace
{
/** Cepstrally smoothed log-magnitude envelope (dB) of a 2048-sample frame at `at`, bins 0..1024. */
std::vector<double> envelopeDb (const Signal& x, int at, double rate)
{
    // The buffers and plans are made on the first call and shared by every later call, so each
    // call overwrites the same arrays and only the returned vector belongs to the caller.
    constexpr int n = 2048;
    static double* in = fftw_alloc_real (n);
    static fftw_complex* spectrum = fftw_alloc_complex (n / 2 + 1);
    static double* cep = fftw_alloc_real (n);
    static fftw_complex* cepOut = fftw_alloc_complex (n / 2 + 1);
    static fftw_plan forward = fftw_plan_dft_r2c_1d (n, in, spectrum, FFTW_ESTIMATE);
    static fftw_plan cepForward = fftw_plan_dft_r2c_1d (n, cep, cepOut, FFTW_ESTIMATE);
    static fftw_plan cepInverse = fftw_plan_dft_c2r_1d (n, cepOut, cep, FFTW_ESTIMATE);

    // A Hann window over x[at] to x[at + 2047], so the caller must leave 2048 samples from `at`
    // onwards.
    for (int i = 0; i < n; ++i)
        in[i] = (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n)) * static_cast<double> (x[static_cast<std::size_t> (at + i)]);
    fftw_execute (forward);

    std::vector<double> logMag (n / 2 + 1);
    // The 1e-9 floor keeps a silent bin's log finite instead of minus infinity.
    for (int k = 0; k <= n / 2; ++k)
        logMag[static_cast<std::size_t> (k)] = std::log (std::hypot (spectrum[k][0], spectrum[k][1]) + 1e-9);
    // Mirroring bins 0..1024 into a full even sequence of 2048 makes the log spectrum real and
    // even, so its forward transform is real too and the imaginary parts cleared below only drop
    // rounding.
    for (int k = 0; k < n; ++k)
        cep[k] = logMag[static_cast<std::size_t> (k <= n / 2 ? k : n - k)];
    fftw_execute (cepForward);
    // Quefrencies below 2.5 ms (at the signal's own rate): the envelope, not the harmonics of
    // voices up to 400 Hz.
    const auto keep = static_cast<int> (0.0025 * rate);
    // At 48 kHz keep is 120, so cepstral bins 0..119 survive; a 400 Hz voice has a 120-sample
    // period, just at the cut.
    for (int q = 0; q <= n / 2; ++q)
    {
        cepOut[q][1] = 0.0;
        if (q >= keep)
            cepOut[q][0] = 0.0;
    }
    // FFTW leaves forward then inverse scaled by n, hence the division by n below; 20 / ln 10
    // turns a natural-log magnitude into dB.
    fftw_execute (cepInverse);
    std::vector<double> env (n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
        env[static_cast<std::size_t> (k)] = cep[k] / n * 20.0 / std::log (10.0);
    return env;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Material

bool readWav (const std::string& path, Signal& out, double& rate)
{
    // The whole file is read into memory, and it needs at least a 44-byte RIFF/WAVE header to be
    // taken.
    std::ifstream f (path, std::ios::binary);
    if (! f)
        return false;
    std::vector<char> bytes ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return false;

    // Little-endian readers over the byte vector, as WAV stores every field.
    auto u16 = [&] (std::size_t at) { return static_cast<std::uint32_t> (static_cast<std::uint8_t> (bytes[at])) | (static_cast<std::uint32_t> (static_cast<std::uint8_t> (bytes[at + 1])) << 8); };
    auto u32 = [&] (std::size_t at) { return u16 (at) | (u16 (at + 2) << 16); };

    std::uint32_t format = 0, channels = 0, bits = 0;
    std::size_t at = 12;
    // Chunks start at byte 12, each with a 4-byte id and a 4-byte size; the body is padded to an
    // even length, as the step at the end of the loop follows.
    while (at + 8 <= bytes.size())
    {
        const auto size = u32 (at + 4);
        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
        {
            format = u16 (at + 8);
            channels = u16 (at + 10);
            rate = static_cast<double> (u32 (at + 12));
            bits = u16 (at + 22);
            // An extensible format keeps the real format code in the first two bytes of its
            // subformat, 24 bytes into the fmt body.
            if (format == 0xFFFE)
                format = u16 (at + 32);
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0 && channels > 0)
        {
            // For example, stereo 16-bit gives 4 bytes per frame.
            const auto frameBytes = channels * bits / 8;
            // Frames are clamped to the bytes actually present, so a truncated data chunk reads
            // short.
            const auto frames = std::min<std::size_t> (size, bytes.size() - at - 8) / frameBytes;
            out.assign (frames, 0.0f);
            for (std::size_t i = 0; i < frames; ++i)
            {
                double sum = 0.0;
                for (std::uint32_t c = 0; c < channels; ++c)
                {
                    const auto p = at + 8 + i * frameBytes + c * bits / 8;
                    double v = 0.0;
                    // Format 3 is IEEE float; other 32-bit data is integer PCM, 24-bit is shifted
                    // up 8 bits so its sign extends before dividing by 2^31, and any other width
                    // leaves the sample at 0.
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
                // Channels are averaged into one mono signal; the first data chunk that follows a
                // fmt chunk ends the read.
                out[i] = static_cast<float> (sum / channels);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    // No usable data chunk: false, though `rate` may already have been written.
    return false;
}

// Clips that fail to load are skipped; `rate` ends as the last loaded clip's rate, with no
// resampling, and stays untouched if none loads.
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

// Each hit is cut or padded to 0.6 s, and its onset is recorded at its position in the joined
// signal.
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
        // 0.01 of the peak is 40 dB down; an all-zero hit has peak 0, so the loop stops at once
        // and its onset is its first sample.
        while (first < hit.size() && std::abs (hit[first]) < peak * 0.01f)
            ++first;
        onsets.push_back (static_cast<int> (all.size() + first));
        all.insert (all.end(), hit.begin(), hit.end());
    }
    // A second of silence after the last hit leaves room for tails and engine latency.
    all.resize (all.size() + static_cast<std::size_t> (rate), 0.0f);
    return all;
}

// Repeats x cyclically; x must not be empty. With x of 3 samples and length 7 the indices run 0 1
// 2 0 1 2 0.
Signal loopTo (const Signal& x, std::size_t length)
{
    Signal y (length);
    for (std::size_t i = 0; i < length; ++i)
        y[i] = x[i % x.size()];
    return y;
}

// ---------------------------------------------------------------------------------------------
// Running a shifter

Channels run (Shifter& s, const Channels& input, const std::function<float (int)>& semitonesAt, double* cpuSeconds, std::int64_t* allocations)
{
    // Every channel is taken to be as long as the first.
    const auto length = static_cast<int> (input[0].size());
    Channels out (input.size(), Signal (input[0].size(), 0.0f));
    std::vector<const float*> in (input.size());
    std::vector<float*> o (input.size());
    double cpu = 0.0;
    std::int64_t allocs = 0;

    // Blocks of blockSize with a shorter last one: 1000 samples at 512 give 512 and then 488.
    for (int start = 0, index = 0; start < length; start += blockSize, ++index)
    {
        const auto n = std::min (blockSize, length - start);
        for (std::size_t c = 0; c < input.size(); ++c)
        {
            in[c] = input[c].data() + start;
            o[c] = out[c].data() + start;
        }
        // The shift is set once per block, by block index rather than sample time.
        if (semitonesAt)
            s.setSemitones (semitonesAt (index));

        // Thread CPU time and the allocation count cover only process, not the copying around it.
        timespec t0 {}, t1 {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t0);
        {
            vorlan::measure::AllocationScope scope;
            s.process (in.data(), o.data(), n);
            allocs += scope.allocations();
        }
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t1);
        cpu += static_cast<double> (t1.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double> (t1.tv_nsec - t0.tv_nsec);
    }
    // Both outputs are optional; null pointers skip them.
    if (cpuSeconds != nullptr)
        *cpuSeconds = cpu;
    if (allocations != nullptr)
        *allocations = allocs;
    return out;
}

// Zero padding of latency + 4096 samples lets the delayed tail of the clip come out before the run
// ends.
std::pair<Signal, int> runWhole (const Factory& make, const Signal& clip, double rate, float semitones, bool formant)
{
    auto s = make ({ clip }, rate, semitones, formant);
    const auto latency = s->reportedLatency();
    Signal padded = clip;
    padded.resize (clip.size() + static_cast<std::size_t> (latency) + 4096, 0.0f);
    return { run (*s, { padded })[0], latency };
}

// An impulse after settleBlocks blocks plus 333 samples, off any block edge; with 8 blocks of 512
// it sits at 4429, and latency is the envelope peak's position after it.
int measuredLatency (Shifter& s, double rate, const std::function<float (int)>& semitonesAt, int settleBlocks)
{
    const auto at = settleBlocks * blockSize + 333;
    const auto length = at + static_cast<int> (rate * 0.5);
    Signal x (static_cast<std::size_t> (length), 0.0f);
    x[static_cast<std::size_t> (at)] = 0.5f;
    const auto y = run (s, { x }, semitonesAt)[0];
    const Signal tail (y.begin() + at, y.end());
    return vorlan::measure::envelopePeak (tail);
}

// The probe instance is used up by the impulse test, so a fresh instance runs the material with no
// state carried over; the delay returned is measured, not reported.
std::pair<Signal, int> runAligned (const Factory& make, const Signal& x, double rate, float semitones, bool formant)
{
    const Channels mono { x };
    auto probe = make (mono, rate, semitones, formant);
    const auto delay = measuredLatency (*probe, rate, [=] (int) { return semitones; }, 8);
    auto s = make (mono, rate, semitones, formant);
    return { run (*s, mono)[0], delay };
}

// ---------------------------------------------------------------------------------------------
// Measures

double envelopeDistance (const Signal& in, double rate, int lastFrame,
                         const std::function<std::vector<double> (int at, const std::vector<double>& input)>& envelopeAt)
{
    // The loudest 2048-sample frame over the whole input, hop 512, sets the loudness gate used
    // below.
    constexpr int n = 2048;
    auto loudest = 0.0;
    for (int at = 0; at + n < static_cast<int> (in.size()); at += 512)
        loudest = std::max (loudest, vorlan::measure::rms (in, at, n));

    double total = 0.0;
    int frames = 0;
    for (int at = 0; at + n < static_cast<int> (in.size()) && at <= lastFrame; at += 512)
    {
        // Voiced: loud, and few zero crossings (periodic, not hiss).
        if (vorlan::measure::rms (in, at, n) < loudest * 0.1)
            continue;
        int crossings = 0;
        for (int i = 1; i < n; ++i)
            if ((in[static_cast<std::size_t> (at + i)] >= 0.0f) != (in[static_cast<std::size_t> (at + i - 1)] >= 0.0f))
                ++crossings;
        // 2000 crossings per second is what a 1 kHz sine makes; at 48 kHz that allows about 85 per
        // frame.
        if (crossings > n * 2000.0 / rate)
            continue;

        const auto a = envelopeDb (in, at, rate);
        const auto b = envelopeAt (at, a);
        // Bins spanning 150 Hz to 5 kHz: 6 to 213 at 48 kHz.
        const auto lo = static_cast<std::size_t> (150.0 * n / rate), hi = static_cast<std::size_t> (5000.0 * n / rate);
        // Removing the mean difference first means an overall gain change costs nothing; what
        // remains is the mean absolute dB deviation in shape.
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
    // NaN when no frame passes as voiced.
    return frames > 0 ? total / frames : std::numeric_limits<double>::quiet_NaN();
}

// lastFrame keeps at + latency + 2048 inside the output.
double formantDistance (const Signal& in, const Signal& out, int latency, double rate)
{
    constexpr int n = 2048;
    return envelopeDistance (in, rate, static_cast<int> (out.size()) - latency - n - 1,
                             [&] (int at, const std::vector<double>&) { return envelopeDb (out, at + latency, rate); });
}

// dB of energy in the 48 ms before onset + latency over the 52 ms after it (2304 and 2496 samples
// at 48 kHz); the 1e-20 terms keep silence finite.
double preEcho (const Signal& out, const std::vector<int>& onsets, int latency, double rate)
{
    const auto before = static_cast<int> (0.048 * rate), after = static_cast<int> (0.052 * rate);
    double sum = 0.0;
    int count = 0;
    for (const auto onset : onsets)
    {
        const auto at = onset + latency;
        // Onsets whose windows leave the signal are skipped; NaN when none remain.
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

// Takes v by value so sorting leaves the caller's vector alone; linear interpolation between
// neighbours, e.g. {1,2,3,4,5} at 0.9 gives index 3.6 and 4 * 0.4 + 5 * 0.6 = 4.6.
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

// ---------------------------------------------------------------------------------------------
// The table

void Bench::printHeader() const
{
    std::printf ("%-46s", "measure");
    for (const auto& e : engines)
        std::printf (" %14s", e.first.c_str());
    // One ratio column per engine except the last, which every ratio divides by in row.
    if (withR3)
        for (int e = 0; e + 1 < engineCount(); ++e)
        {
            const auto& name = engines[static_cast<std::size_t> (e)].first;
            // The engine named "VORLAN" shows as "ours"; others use their name from the eighth
            // character on.
            std::printf (" %14s", name == "VORLAN" ? "ours/R3" : (name.substr (7) + "/R3").c_str());
        }
    std::printf ("\n");
}

void Bench::row (const std::string& what, const std::vector<double>& values, int decimals, bool ratio) const
{
    std::printf ("%-46s", what.c_str());
    for (const auto v : values)
        std::printf (" %14.*f", decimals, v);
    // Ratios only when asked for and when R3 is present, each value over the row's last value.
    if (ratio && withR3)
        for (std::size_t e = 0; e + 1 < values.size(); ++e)
            std::printf (" %14.3f", values[e] / values.back());
    std::printf ("\n");
    // Flushing each row shows the table as it grows during long sections.
    std::fflush (stdout);
}
} // namespace vorlan::bench
