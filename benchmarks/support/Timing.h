#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace vorlan::bench
{
/** How long the drawing and editor benchmarks time each case: batches of calls, each batch about
    `secondsPerBatch` long. --quick runs shorten both. */
struct TimingPlan
{
    double secondsPerBatch = 0.5;
    int batches = 5;
};

/** Median over batches of the milliseconds one call of f takes (after one warm-up call, which
    also makes lazily created resources). */
inline double millisecondsPerCall (const std::function<void()>& f, const TimingPlan& plan)
{
    using Clock = std::chrono::steady_clock;
    f();

    const auto once = [&f]
    {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    };
    const auto estimate = std::max (once(), 1.0e-4);
    const auto calls = std::max (1, static_cast<int> (plan.secondsPerBatch * 1000.0 / estimate));

    std::vector<double> perCall;
    for (int b = 0; b < plan.batches; ++b)
    {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            f();
        perCall.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count() / calls);
    }
    std::sort (perCall.begin(), perCall.end());
    return perCall[perCall.size() / 2];
}
} // namespace vorlan::bench
