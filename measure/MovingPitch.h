#pragma once

#include "measure/Signals.h"

#include <functional>
#include <vector>

namespace vorlan::measure
{
/** A note whose pitch moves, known exactly: f0 (t) = f0 2^(c (t) / 1200) with
    c (t) = depthCents sin (2 pi vibratoHz t + vibratoPhase) + glideCents g (t), g a triangle that
    rises from 0 to 1 over glideSeconds and falls back over the next. Partials f0, 2 f0, ... up to
    `harmonics` (below 0.45 of the rate), partial h at amplitude / h. Notes that share a `group`
    (>= 0) are voices of one note too close to tell apart (an ensemble): the first of them stands
    for the group when partials are tracked. */
struct MovingNote
{
    double f0 = 220.0, depthCents = 0.0, vibratoHz = 5.5, vibratoPhase = 0.0;
    int harmonics = 6;
    double amplitude = 0.2;
    double glideCents = 0.0, glideSeconds = 1.0;
    int group = -1;
};

/** Notes, and optionally a shape: each partial's amplitude times shape (its frequency, the time),
    a spectral envelope that may move (formants). */
struct MovingMaterial
{
    std::vector<MovingNote> notes;
    std::function<double (double hz, double seconds)> shape;

    /** Note n's fundamental at time t (seconds). */
    double frequency (std::size_t n, double t) const;
    /** Partial h of note n at time t, as rendered. */
    double amplitude (std::size_t n, int h, double t) const;
};

/** The material, each partial's phase the integral of its frequency, starting phases drawn from
    seed. */
Signal render (const MovingMaterial& material, double sampleRate, int length, unsigned seed);

/** Every partial of the material tracked in the input and in the output (delayed by `delay`
    samples, transposed by `ratio`) with the same tracker, so the tracker's own bias cancels:
    Hann windows of `window` samples every `hop` over [from, to) of the input, zero-padded four
    times, each partial the strongest peak near its known frequency (log-parabolic
    interpolation). A partial is tracked in a window while every other partial lies 4 bins or
    more from it in input and output alike and it is within 30 dB of the loudest partial.
    deviations: |cents| of output against ratio times input, per partial and window.
    lagMs: how late the output's pitch curves come after the input's (cross-correlated, per
    partial that moves by more than 2 cents; the median), NaN when none moves. */
struct MovingPitchResult
{
    std::vector<double> deviations;
    double lagMs = 0.0;
    int partials = 0;
};
MovingPitchResult compareMovingPitch (const MovingMaterial& material, const Signal& input, const Signal& output, int delay,
                                      double ratio, double sampleRate, int from, int to, int window = 4096, int hop = 240);
} // namespace vorlan::measure
