#pragma once

#include <mutex>

namespace vorlan
{
/** FFTW's planner is not thread-safe, and hosts prepare several plug-in instances at once:
    every plan is made and destroyed while holding this one process-wide lock. Never taken
    on the audio thread (plans are only made in the engine's configuration). */
std::mutex& fftPlanLock() noexcept;
} // namespace vorlan
