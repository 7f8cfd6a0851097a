/*
 * One function-local static mutex, made on first call, shared process-wide.
 */
#include "engine/FftPlanLock.h"

namespace vorlan
{
std::mutex& fftPlanLock() noexcept
{
    static std::mutex lock;
    return lock;
}
} // namespace vorlan
