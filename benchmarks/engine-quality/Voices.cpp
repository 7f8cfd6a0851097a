// engine-quality --only voices: formants held on voices the engine was never tuned on, and on
// synthetic voices whose exact shift is known.

#include "EngineQuality.h"

#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace vorlan::bench
{
namespace
{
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
        loudest = std::max (loudest, vorlan::measure::rms (in, at, n));
    double before = 0.0, after = 0.0;
    for (int at = 0; at + n < static_cast<int> (in.size()) && at + latency + n < static_cast<int> (out.size()); at += n / 2)
    {
        if (vorlan::measure::rms (in, at, n) < loudest * 0.03)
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
} // namespace

// Voices the engine was never tuned on: espeak-ng, two male and two female, three sentences
// each. Formants held at +-7 and +-12: per shift the median over the voices of the formant
// distance; at +-12 the sibilants' 4-10 kHz level against the input's (0 dB: kept), over the
// part of that band the shift can reach.
void espeakVoicesSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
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
                    const auto [y, latency] = runWhole (bench.engine (e), clip, voiceRate, semitones, true);
                    distance[e].push_back (formantDistance (clip, y, latency, voiceRate));
                    sibilance[e].push_back (sibilantLevelChange (clip, y, latency, voiceRate, std::pow (2.0, static_cast<double> (semitones) / 12.0)));
                }
            char name[96];
            std::snprintf (name, sizeof name, "voices: formant distance (dB), %+.0f, median", static_cast<double> (semitones));
            bench.row (name, bench.byEngine ([&] (int e) { return quantile (distance[e], 0.5); }), 2, false);
            if (std::abs (semitones) > 10.0f)
            {
                std::snprintf (name, sizeof name, "voices: sibilant level (dB), %+.0f, median", static_cast<double> (semitones));
                bench.row (name, bench.byEngine ([&] (int e) { return quantile (sibilance[e], 0.5); }), 1, false);
            }
        }
}

// Low male voices, formants held: espeak-ng's American voice pitched down (f0 near 75 Hz)
// and flite's "rms" voice (another synthesiser, f0 near 105 Hz, installed by
// scripts/setup.sh), each alone: the distance to the input's envelope.
void lowVoicesSection (const Bench& bench)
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
            bench.row (name, bench.byEngine ([&] (int e)
            {
                const auto [y, latency] = runWhole (bench.engine (e), clip, lowRate, semitones, true);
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
void syntheticVoicesSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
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
                const auto [y, latency] = runWhole (bench.engine (e), x, synthRate, semitones, true);
                distance[e] += formantDistance (exact, y, latency, synthRate) / 3.0;
            }
        }
        char name[96];
        std::snprintf (name, sizeof name, "synthetic voices: to the exact shift (dB), %+.0f", static_cast<double> (semitones));
        bench.row (name, bench.each (distance), 2, false);
    }
}
} // namespace vorlan::bench
