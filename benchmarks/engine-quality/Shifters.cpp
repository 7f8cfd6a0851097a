/*
 * Wraps two real-time pitch shifters behind Shifter so the benchmarks drive both with n samples in
 * and n out per call. VorlanShifter forwards to PitchEngine, framed by the sample rate given to
 * prepare, and runs it with denormals flushed. RubberBandShifter builds a RubberBandStretcher,
 * feeds it zero padding, drops its start delay and queues its output in per-channel FIFOs that
 * start with `prime` zeros; when a FIFO runs dry it writes silence and counts the shortfall.
 * rubberBandPriming runs an unprimed shifter over the material to measure that count. Calls go
 * prepare, then settings, then process, since the stretcher exists only after prepare.
 */
#include "Shifters.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace vorlan::bench
{
namespace
{
class VorlanShifter final : public Shifter
{
public:
    std::string name() const override { return "VORLAN"; }

    // The size function is kept and called again at each prepare with that call's sample rate.
    VorlanShifter (std::function<FrameSizes (double)> frameSizes, int frameOffset) : sizes (std::move (frameSizes))
    {
        engine.setFrameOffset (frameOffset);
    }

    // The block size is ignored: the frame sizes depend only on the sample rate.
    void prepare (int channels, double sampleRate, int) override { engine.configure (channels, sizes (sampleRate)); }

    void setSemitones (float semitones) override { engine.setTransposeSemitones (semitones); }
    void setFormantHold (bool on) override { engine.setFormantFactor (1.0f, on); }
    int reportedLatency() const override { return engine.inputLatency() + engine.outputLatency(); }
    void process (const float* const* in, float* const* out, int n) override
    {
        // Denormals flushed, as the plug-in's processor runs the engine (and whatever the other
        // engine left in the control register does not change our results).
#if defined(__SSE__)
        const auto saved = _mm_getcsr();
        // Sets the MXCSR flush-to-zero (0x8000) and denormals-are-zero (0x0040) bits; the saved
        // value is restored after processing so the caller's mode is unchanged.
        _mm_setcsr (saved | 0x8040); // flush to zero, denormals are zero
        engine.process (in, n, out, n);
        _mm_setcsr (saved);
#else
        engine.process (in, n, out, n);
#endif
    }

private:
    std::function<FrameSizes (double)> sizes;
    PitchEngine engine;
};

class RubberBandShifter final : public Shifter
{
public:
    // The priming is both the number of zeros each FIFO starts with and the latency reported.
    explicit RubberBandShifter (int priming) : prime (priming) {}

    std::string name() const override { return "Rubber Band R3"; }

    void prepare (int ch, double sampleRate, int blockSize) override
    {
        channels = ch;
        rate = sampleRate;
        maxBlock = blockSize;
        // Built at pitch 1 with formants shifted; setSemitones and setFormantHold later adjust or
        // rebuild it.
        build (1.0, false);
    }

    void setSemitones (float semitones) override
    {
        const auto scale = std::pow (2.0, static_cast<double> (semitones) / 12.0);
        // Before the first process call the stretcher is rebuilt, so the new scale holds from the
        // padding on and the FIFOs are primed afresh; afterwards the scale changes on the running
        // stretcher.
        if (! started)
            build (scale, formantOn);
        else
            stretcher->setPitchScale (scale);
        pitchScale = scale;
    }

    void setFormantHold (bool on) override
    {
        formantOn = on;
        // Acts on the current stretcher, so prepare must come first; the flag is also kept for any
        // later rebuild.
        stretcher->setFormantOption (on ? RubberBand::RubberBandStretcher::OptionFormantPreserved
                                        : RubberBand::RubberBandStretcher::OptionFormantShifted);
    }

    int reportedLatency() const override { return prime; }

    void process (const float* const* in, float* const* out, int n) override
    {
        started = true;
        stretcher->process (in, static_cast<size_t> (n), false);
        pull();
        for (int c = 0; c < channels; ++c)
        {
            auto& f = fifo[static_cast<std::size_t> (c)];
            for (int i = 0; i < n; ++i)
            {
                // Every channel receives the same number of samples from pull, so counting only on
                // channel 0 counts each missing sample frame once.
                if (f.empty())
                {
                    out[c][i] = 0.0f;
                    if (c == 0)
                        ++shortfall;
                    continue;
                }
                out[c][i] = f.front();
                f.pop_front();
            }
        }
        // Each silent sample stood in for one the stretcher owed: their total is the delay it
        // needed beyond the priming.
        totalShortfall += shortfall;
        // Shortfall is per call; totalShortfall keeps the sum across calls.
        shortfall = 0;
    }

    int shortfallTotal() const { return totalShortfall; }

private:
    void build (double scale, bool formant)
    {
        using RB = RubberBand::RubberBandStretcher;
        // Real-time mode with the finer engine, channels processed together.
        const auto options = RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionChannelsTogether
                             | (formant ? RB::OptionFormantPreserved : RB::OptionFormantShifted);
        stretcher = std::make_unique<RB> (static_cast<size_t> (rate), static_cast<size_t> (channels), options, 1.0, scale);
        stretcher->setMaxProcessSize (static_cast<size_t> (maxBlock));

        // Rebuilding discards anything queued before and restarts each FIFO at exactly prime
        // zeros.
        fifo.assign (static_cast<std::size_t> (channels), std::deque<float> (static_cast<std::size_t> (prime), 0.0f));
        // This many output samples are dropped by pull before any reach the FIFOs.
        toDiscard = static_cast<int> (stretcher->getStartDelay());

        const auto pad = static_cast<int> (stretcher->getPreferredStartPad());
        std::vector<std::vector<float>> zeros (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (maxBlock), 0.0f));
        std::vector<const float*> ptrs;
        for (auto& z : zeros)
            ptrs.push_back (z.data());
        // The padding is fed in blocks no longer than the max process size; for example a pad of
        // 1000 with maxBlock 512 goes in as 512 then 488.
        for (int done = 0; done < pad;)
        {
            const auto n = std::min (maxBlock, pad - done);
            stretcher->process (ptrs.data(), static_cast<size_t> (n), false);
            pull();
            done += n;
        }
    }

    void pull()
    {
        for (;;)
        {
            const auto available = stretcher->available();
            // Stops both when nothing is ready and on a negative count.
            if (available <= 0)
                break;
            scratch.assign (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (available)));
            std::vector<float*> ptrs;
            for (auto& s : scratch)
                ptrs.push_back (s.data());
            const auto got = static_cast<int> (stretcher->retrieve (ptrs.data(), static_cast<size_t> (available)));
            auto from = 0;
            if (toDiscard > 0)
            {
                // Discards from the front of this round; with 600 still to discard and 512
                // retrieved, all 512 go and 88 remain for the next round.
                from = std::min (toDiscard, got);
                toDiscard -= from;
            }
            for (int c = 0; c < channels; ++c)
                for (int i = from; i < got; ++i)
                    fifo[static_cast<std::size_t> (c)].push_back (scratch[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)]);
        }
    }

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::vector<std::deque<float>> fifo;
    std::vector<std::vector<float>> scratch;
    int prime = 0, channels = 1, maxBlock = 512, toDiscard = 0, shortfall = 0, totalShortfall = 0;
    double rate = 48000.0, pitchScale = 1.0;
    bool formantOn = false, started = false;
};
} // namespace

std::unique_ptr<Shifter> makeVorlan (std::function<FrameSizes (double sampleRate)> sizes, int frameOffset)
{
    return std::make_unique<VorlanShifter> (std::move (sizes), frameOffset);
}

std::unique_ptr<Shifter> makeRubberBandR3 (int primingSamples)
{
    return std::make_unique<RubberBandShifter> (primingSamples);
}

int rubberBandPriming (const std::vector<std::vector<float>>& input, double sampleRate, int blockSize,
                       float semitones, bool formant)
{
    // With no priming the FIFOs start empty, so every sample the stretcher has not yet delivered
    // becomes counted silence.
    RubberBandShifter shifter (0);
    shifter.prepare (static_cast<int> (input.size()), sampleRate, blockSize);
    shifter.setFormantHold (formant);
    // The formant flag is set first so the rebuild inside setSemitones uses it.
    shifter.setSemitones (semitones);
    const auto length = static_cast<int> (input[0].size());
    // The output is thrown away; only the shortfall count matters. Input must hold at least one
    // channel.
    std::vector<std::vector<float>> out (input.size(), std::vector<float> (static_cast<std::size_t> (blockSize)));
    std::vector<const float*> in (input.size());
    std::vector<float*> o (input.size());
    for (int start = 0; start < length; start += blockSize)
    {
        // The last block may be shorter than blockSize.
        const auto n = std::min (blockSize, length - start);
        for (std::size_t c = 0; c < input.size(); ++c)
        {
            in[c] = input[c].data() + start;
            o[c] = out[c].data();
        }
        shifter.process (in.data(), o.data(), n);
    }
    return shifter.shortfallTotal();
}
} // namespace vorlan::bench
