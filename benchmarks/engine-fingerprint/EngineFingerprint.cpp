// engine-fingerprint: one fingerprint (FNV-1a of the output's bytes) per fixed render through the
// pitch engine, so that a change meant to leave the output as it is can be checked bit for bit:
// run it before and after on the same machine and compare. (The same build gives other bits on
// another processor: the frame's loops have a wider build for AVX2, and FFTW chooses its own.)
//
//   engine-fingerprint
//
// The renders cover stereo and mono, formants held, moved and off, shifts from -12 to +12, the
// plug-in's framing, the low-latency preset and a low-delay pair, a frame offset, the identity,
// long silences between sounds, and ragged host blocks from 1 to 1031 samples.

#include "engine/PitchEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace vorlan;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

std::uint64_t fnv1a (std::uint64_t h, const void* data, std::size_t bytes)
{
    const auto* b = static_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < bytes; ++i)
    {
        h ^= b[i];
        h *= 1099511628211ull;
    }
    return h;
}

/** Sample i of a material; `noise` draws from one generator per render. */
using Noise = std::function<double()>;
using Material = std::function<double (int i, const Noise& noise)>;

Material threeTones()
{
    return [] (int i, const Noise&)
    {
        auto x = 0.0;
        for (const auto f : { 220.0, 277.18, 329.63 })
            x += 0.2 * std::sin (twoPi * f * i / rate);
        return x;
    };
}

Material toneNoiseAndBursts()
{
    return [] (int i, const Noise& noise)
    { return 0.3 * std::sin (twoPi * 196.0 * i / rate) + 0.05 * noise() + (i % 12000 < 200 ? 0.5 * noise() : 0.0); };
}

Material vibratoNote()
{
    auto phase = std::make_shared<double> (0.0);
    return [phase] (int i, const Noise&)
    {
        *phase += twoPi * 392.0 * std::pow (2.0, 0.4 / 12.0 * std::sin (twoPi * 5.5 * i / rate)) / rate;
        auto x = 0.0;
        for (auto h = 1; h <= 6; ++h)
            x += 0.3 / h * std::sin (h * *phase);
        return x;
    };
}

Material drumsOverBass()
{
    return [] (int i, const Noise& noise)
    { return (i % 9600 < 300 ? noise() * std::exp (-(i % 9600) / 60.0) : 0.0) + 0.1 * std::sin (twoPi * 80.0 * i / rate); };
}

Material soundsBetweenSilences()
{
    return [] (int i, const Noise& noise)
    { return (i / 24000) % 2 == 0 && i > 60000 ? 0.3 * std::sin (twoPi * 330.0 * i / rate) + 0.02 * noise() : 0.0; };
}

struct Render
{
    const char* name;
    int channels;
    FrameSizes sizes;
    float semitones;
    bool formant;
    float formantFactor;
    std::function<Material()> material;
    int frameOffset;
};
} // namespace

int main()
{
    const Render renders[] = {
        { "stereo +7, formants held, three tones", 2, FrameSizes::plugIn (rate), 7.0f, true, 1.0f, threeTones, 0 },
        { "stereo -5, tone, noise and bursts", 2, FrameSizes::plugIn (rate), -5.0f, false, 1.0f, toneNoiseAndBursts, 0 },
        { "mono +12, formants held, vibrato", 1, FrameSizes::plugIn (rate), 12.0f, true, 1.0f, vibratoNote, 0 },
        { "mono -12, formants moved 1.3, drums", 1, FrameSizes::plugIn (rate), -12.0f, false, 1.3f, drumsOverBass, 0 },
        { "stereo +3, low latency, formants held", 2, FrameSizes::lowLatency (rate), 3.0f, true, 1.0f, toneNoiseAndBursts, 0 },
        { "stereo +4, 120/50 pair, formants held", 2, FrameSizes::lowDelayPair (rate, 0.12, 0.05), 4.0f, true, 1.0f, toneNoiseAndBursts, 0 },
        { "stereo +7, frame offset 500", 2, FrameSizes::plugIn (rate), 7.0f, true, 1.0f, toneNoiseAndBursts, 500 },
        { "stereo 0, the identity", 2, FrameSizes::plugIn (rate), 0.0f, false, 1.0f, toneNoiseAndBursts, 0 },
        { "stereo +7, sounds between long silences", 2, FrameSizes::plugIn (rate), 7.0f, true, 1.0f, soundsBetweenSilences, 0 },
    };

    const auto length = static_cast<int> (rate * 4.0);
    for (const auto& r : renders)
    {
        std::mt19937 random (7);
        std::normal_distribution<float> normal (0.0f, 1.0f);
        const Noise noise = [&] { return static_cast<double> (normal (random)); };
        auto material = r.material();
        std::vector<std::vector<float>> in (2, std::vector<float> (static_cast<std::size_t> (length)));
        std::vector<std::vector<float>> out (2, std::vector<float> (static_cast<std::size_t> (length)));
        for (auto i = 0; i < length; ++i)
        {
            const auto x = material (i, noise);
            const auto u = static_cast<std::size_t> (i);
            in[0][u] = static_cast<float> (x);
            in[1][u] = static_cast<float> (0.8 * x + (r.channels == 2 ? 0.01 * noise() : 0.0));
        }

        PitchEngine engine;
        engine.setFrameOffset (r.frameOffset);
        engine.configure (r.channels, r.sizes);
        engine.setTransposeSemitones (r.semitones);
        engine.setFormantFactor (r.formantFactor, r.formant);
        // Host blocks of every length from 1 to 1031 samples, in a fixed ragged order.
        for (auto done = 0, n = 37; done < length; n = n * 7 % 1031 + 1)
        {
            const auto k = std::min (n, length - done);
            const float* inputs[2] = { in[0].data() + done, in[1].data() + done };
            float* outputs[2] = { out[0].data() + done, out[1].data() + done };
            engine.process (inputs, k, outputs, k);
            done += k;
        }

        auto h = 1469598103934665603ull;
        for (auto c = 0; c < r.channels; ++c)
            h = fnv1a (h, out[static_cast<std::size_t> (c)].data(), out[static_cast<std::size_t> (c)].size() * sizeof (float));
        std::printf ("%016llx  %s\n", static_cast<unsigned long long> (h), r.name);
    }
    return 0;
}
