// engine-quality --only cpu: what each engine costs.

#include "EngineQuality.h"

#include "engine/Fft.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace vorlan::bench
{
namespace
{
double median3 (double a, double b, double c)
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

/** CPU s per audio s of the transforms alone that the plug-in's frames make in stereo at 48 kHz:
    each channel forward and back at the frame's size, and with formants held each channel's
    envelope window forward and two rounds of the cepstral fit (forward and back) at half of it. */
double transformsAlone (bool formant)
{
    const auto sizes = FrameSizes::plugIn (48000.0);
    const auto n = sizes.block; // at 48 kHz a size the engine transforms at unpadded
    RealFft frame, envelope;
    frame.prepare (n);
    envelope.prepare (n / 2);
    AlignedArray<float> time;
    AlignedArray<Complex> spectrum;
    time.allocate (static_cast<std::size_t> (n));
    spectrum.allocate (static_cast<std::size_t> (n / 2 + 1));
    for (std::size_t i = 0; i < time.size(); ++i)
        time[i] = static_cast<float> ((i * 7919u) % 1000u) * 1.0e-3f - 0.5f;

    constexpr int frames = 4000;
    const auto start = threadSeconds();
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
        {
            frame.forward (time.data(), spectrum.data());
            frame.inverse (spectrum.data(), time.data());
            if (formant)
            {
                // This channel's envelope window, and half of the fit's two rounds (each one
                // forward and one back) that the channels share.
                envelope.forward (time.data(), spectrum.data());
                envelope.inverse (spectrum.data(), time.data());
                envelope.forward (time.data(), spectrum.data());
            }
            for (std::size_t i = 0; i < time.size(); ++i) // keep the values in range
                time[i] *= 1.0f / static_cast<float> (n);
        }
    const auto cpu = threadSeconds() - start;
    return cpu / (frames * static_cast<double> (sizes.interval) / 48000.0);
}
} // namespace

// CPU: 48 kHz stereo, 512-sample blocks, +7, median of 3 runs.
void cpuSection (const Bench& bench)
{
    const auto engineCount = bench.engineCount();
    const auto seconds = bench.quick ? 5.0 : 20.0;
    const auto length = static_cast<std::size_t> (48000.0 * seconds);
    const Channels stereo { loopTo (bench.voice, length), loopTo (Signal (bench.voice.rbegin(), bench.voice.rend()), length) };
    for (const auto formant : { false, true })
    {
        // The engines take turns, so a stretch of load on this shared machine falls on both,
        // and each run goes on (the material again, the stream continuing) until it has
        // taken a second of CPU, so that a short run is not one scheduler hiccup.
        double runs[maxEngines][3] {};
        for (int r = 0; r < 3; ++r)
            for (int e = 0; e < engineCount; ++e)
            {
                auto s = bench.engine (e) (stereo, 48000.0, 7.0f, formant);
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
        bench.row (std::string ("CPU s per audio s, +7, formant ") + (formant ? "on" : "off"), bench.each (cpu), 5, true);
        const auto alone = transformsAlone (formant);
        std::printf ("    the transforms of those frames alone: %.5f CPU s per audio s, ours %.1f times that\n", alone, cpu[0] / alone);
    }
}
} // namespace vorlan::bench
