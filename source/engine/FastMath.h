#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorlan::fastmath
{
/** Marks a function whose loops run over every bin or sample of a frame: where the loader can
    choose (x86-64, ELF), it is built twice, as for any x86-64 and with AVX2 (8 lanes instead of
    4; no fused multiply-add, so every operation rounds as in the plain build and the output is
    the same bit for bit), and the processor's own is taken at load time. It goes on the
    definition only, which comes before any call to the function in its own file: callers
    elsewhere reach the chosen build through the function's own name. */
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) && ! defined(VORLAN_ONE_BUILD)
    #define VORLAN_WIDE __attribute__ ((target_clones ("avx2", "default")))
#else
    #define VORLAN_WIDE
#endif

/** The engine's one π: in double precision for tables made once (windows, lifters, phase
    advances), and rounded to float for the per-bin work. */
constexpr double piDouble = 3.14159265358979323846;
constexpr float pi = static_cast<float> (piDouble);
constexpr float halfPi = static_cast<float> (piDouble / 2.0);
constexpr float twoPi = static_cast<float> (2.0 * piDouble);

/** A float's bits, and the float with these bits. */
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t u = 0;
    std::memcpy (&u, &x, sizeof u);
    return u;
}
inline float floatOf (std::uint32_t u) noexcept
{
    auto x = 0.0f;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

/** a if `take`, else b, chosen by their bits: both are read, so a loop choosing between
    two arrays' values runs wide (a ?: between two loads reads only one, and stays a branch). */
inline float pick (bool take, float a, float b) noexcept
{
    const auto mask = 0u - static_cast<std::uint32_t> (take);
    return floatOf ((bitsOf (a) & mask) | (bitsOf (b) & ~mask));
}

/** A frame's energy (the sum of its magnitudes' squares) over some bins, and the same over the
    frame before and the one before that. */
struct ThreeEnergies
{
    float now = 0.0f, before = 0.0f, older = 0.0f;

    /** Each of the three within `share` of the largest: one partial keeps its energy however it
        moves, partials that beat gain and lose it. */
    bool heldWithin (float share) const noexcept { return std::min ({ now, before, older }) >= (1.0f - share) * std::max ({ now, before, older }); }
};

/** The energies of three frames' magnitudes (now, before, older; n bins each) over bins
    [from, to], clipped to the frames. */
inline ThreeEnergies energiesOver (const float* now, const float* before, const float* older, int n, int from, int to) noexcept
{
    ThreeEnergies e;
    for (auto j = std::max (0, from); j <= std::min (n - 1, to); ++j)
    {
        e.now += now[j] * now[j];
        e.before += before[j] * before[j];
        e.older += older[j] * older[j];
    }
    return e;
}

/** The largest of the n values from x that are not NaN, 0 if none is above 0: the running
    std::max (0, x[0], x[1], ...), in eight lanes side by side (which one holds the largest does
    not change it). */
inline float largest (const float* __restrict x, int n) noexcept
{
    constexpr int lanes = 8;
    float lane[lanes] {};
    auto k = 0;
    for (; k + lanes <= n; k += lanes)
        for (auto l = 0; l < lanes; ++l)
            lane[l] = lane[l] < x[k + l] ? x[k + l] : lane[l];
    for (; k < n; ++k)
        lane[0] = lane[0] < x[k] ? x[k] : lane[0];
    auto most = lane[0];
    for (auto l = 1; l < lanes; ++l)
        most = most < lane[l] ? lane[l] : most;
    return most;
}

/** The k from `from` below `to` where flags[k] != 0, written to `out` lowest first; returns how
    many. The flags are read eight at a time, passing over eights with none set: for flags that
    are sparse, where a branch on each would mostly guess wrong. */
inline int flaggedIndices (const unsigned char* __restrict flags, int from, int to, int* __restrict out) noexcept
{
    auto count = 0;
    auto k = from;
    for (; k + 8 <= to; k += 8)
    {
        unsigned long long eight = 0;
        std::memcpy (&eight, flags + k, sizeof (eight));
        if (eight == 0)
            continue;
        for (auto j = k; j < k + 8; ++j)
        {
            out[count] = j;
            count += flags[j] != 0 ? 1 : 0;
        }
    }
    for (; k < to; ++k)
    {
        out[count] = k;
        count += flags[k] != 0 ? 1 : 0;
    }
    return count;
}

/** The peaks of x[0 .. n): the k from 1 to n - 2 where x[k] > floor, x[k] > x[k - 1] and
    x[k] >= x[k + 1], written to `peaks` lowest first; returns how many. Which bins are peaks is
    found for all side by side (into `flags`, n bytes of scratch), then gathered. */
inline int findPeaks (const float* __restrict x, int n, float floor, unsigned char* __restrict flags, int* __restrict peaks) noexcept
{
    for (auto k = 1; k + 1 < n; ++k)
        flags[k] = static_cast<unsigned char> ((x[k] > floor) & (x[k] > x[k - 1]) & (x[k] >= x[k + 1]));
    return n < 3 ? 0 : flaggedIndices (flags, 1, n - 1, peaks);
}

/** x wrapped to [-π, π] by whole turns (for |x| up to about 10^6). Branch-free, so loops
    over bins vectorise. */
inline float wrapPhase (float x) noexcept
{
    const auto turns = x * (1.0f / twoPi);
    const auto whole = static_cast<float> (static_cast<int> (turns + std::copysign (0.5f, turns)));
    return x - twoPi * whole;
}

/** wrapPhase for |x| < 3π (a wrapped phase plus a wrapped step), bit for bit, by comparing x
    with the least value wrapPhase takes a turn off (and its negative) instead of rounding
    through an integer: about half the time where each result waits on the one before. */
class NearWrap final
{
public:
    NearWrap() noexcept
    {
        // wrapPhase's whole turns never fall as x rises (every step rounds monotonically) and
        // are odd in x, so one threshold says it all; found by bisection over the floats'
        // ordered bit patterns between 0 (no turn) and 2π (one).
        const auto turnsOff = [] (float x) { return x - wrapPhase (x) > pi; };
        auto below = bitsOf (0.0f), atOrAbove = bitsOf (twoPi);
        while (atOrAbove - below > 1)
        {
            const auto mid = below + (atOrAbove - below) / 2;
            (turnsOff (floatOf (mid)) ? atOrAbove : below) = mid;
        }
        threshold = floatOf (atOrAbove);
    }

    float operator() (float x) const noexcept
    {
        const auto turn = (x >= threshold ? twoPi : 0.0f) + (x <= -threshold ? -twoPi : 0.0f);
        return x - turn;
    }

private:
    float threshold = pi;
};

/** e^x within 3e-7 relative, for |x| < 87 (beyond, clamped there): x = n ln 2 + r, |r| <= ln 2 / 2,
    a short series for e^r scaled by 2^n through the exponent's bits. Branch-free, so loops over
    bins vectorise (the library's expf is one call per value). */
inline float exp (float x) noexcept
{
    // A NaN fails both tests and is taken as -87.
    const auto clamped = x > -87.0f ? (x < 87.0f ? x : 87.0f) : -87.0f;
    const auto t = clamped * 1.44269504f;
    const auto n = static_cast<int> (t + (t < 0.0f ? -0.5f : 0.5f));
    const auto nf = static_cast<float> (n);
    // ln 2 in two parts: n ln2High is exact for |n| < 2^9.
    const auto r = (clamped - nf * 0.693145752f) - nf * 1.42860682e-6f;
    const auto p = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f + r * (1.0f / 720.0f))))));
    return p * floatOf (static_cast<std::uint32_t> (n + 127) << 23);
}

/** ln x within 2e-7 (absolute where |ln x| < 1, relative beyond), for normal x > 0 (what the
    engine takes logs of is floored above the denormals): x = m 2^e with m in [sqrt(1/2),
    sqrt(2)), ln m = 2 atanh ((m - 1) / (m + 1)) as an odd series. Branch-free, so loops over
    bins vectorise. */
inline float log (float x) noexcept
{
    const auto bits = bitsOf (x);
    auto e = static_cast<int> ((bits >> 23) & 255u) - 127;
    auto m = floatOf ((bits & 0x7fffffu) | 0x3f800000u);
    const auto high = m > 1.41421356f;
    m = high ? 0.5f * m : m;
    e += high ? 1 : 0;
    const auto s = (m - 1.0f) / (m + 1.0f);
    const auto s2 = s * s;
    const auto series = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return static_cast<float> (e) * 0.693147181f + series;
}

/** x at fractional position `at` (0 .. n - 1), linearly interpolated between its neighbours. */
inline float interpolate (const float* x, int n, float at) noexcept
{
    const auto i = std::min (static_cast<int> (at), n - 2);
    const auto t = at - static_cast<float> (i);
    return x[i] * (1.0f - t) + x[i + 1] * t;
}

/** atan2 (y, x) within 1e-5 rad: a minimax polynomial for atan on [0, 1], folded by octant.
    atan2 (0, 0) is 0. Branch-free. */
inline float atan2 (float y, float x) noexcept
{
    const auto ax = std::abs (x), ay = std::abs (y);
    const auto steep = ay > ax;
    const auto hi = steep ? ay : ax;
    const auto lo = steep ? ax : ay;
    const auto a = lo / (hi + 1.0e-30f);
    const auto s = a * a;
    auto r = ((((0.0208351f * s - 0.0851330f) * s + 0.1801410f) * s - 0.3302995f) * s + 0.9998660f) * a;
    r = steep ? halfPi - r : r;
    r = x < 0.0f ? pi - r : r;
    return y < 0.0f ? -r : r;
}

/** sin and cos of x within 1e-6: reduced to [-π/4, π/4] by quadrant, then short series. */
inline void sincos (float x, float& sine, float& cosine) noexcept
{
    const auto q = x * (2.0f / pi);
    const auto k = static_cast<int> (q + std::copysign (0.5f, q));
    // Two-part π/2 keeps the reduction accurate for the phases used here (|x| < 100).
    const auto r = (x - static_cast<float> (k) * 1.5703125f) - static_cast<float> (k) * 4.83826794897e-4f;
    const auto r2 = r * r;
    const auto s = r * (1.0f + r2 * (-1.0f / 6.0f + r2 * (1.0f / 120.0f + r2 * (-1.0f / 5040.0f))));
    const auto c = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24.0f + r2 * (-1.0f / 720.0f + r2 * (1.0f / 40320.0f))));
    // Quadrant k: swap for odd k, then signs (branch-free).
    const auto swapped = (k & 1) != 0;
    const auto sr = swapped ? c : s;
    const auto cr = swapped ? s : c;
    sine = (k & 2) != 0 ? -sr : sr;
    cosine = ((k + 1) & 2) != 0 ? -cr : cr;
}
} // namespace vorlan::fastmath
