#pragma once

#include <cstdint>

namespace vorlan::measure
{
/** Counts heap allocations and frees made by the calling thread while a scope is alive.
    The test executables replace the global allocation functions (operator new/delete and
    malloc/calloc/realloc/free and the aligned forms) to feed it. */
class AllocationScope final
{
public:
    AllocationScope() noexcept;
    ~AllocationScope();

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    std::int64_t allocations() const noexcept;
    std::int64_t frees() const noexcept;

    /** False in sanitizer builds, whose allocator must not be replaced: tests that count
        allocations skip there. */
    static bool available() noexcept;

private:
    std::int64_t startAllocations, startFrees;
    bool outerWatching;
};
} // namespace vorlan::measure
