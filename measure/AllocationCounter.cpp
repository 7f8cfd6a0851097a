/*
 * Counts heap allocations and frees per thread by replacing the C allocation functions and routing
 * the C++ new and delete operators through them, all forwarding to glibc's __libc_* entry points.
 * An AllocationScope turns counting on for its thread, records the counters when made and reports
 * the difference; its destructor restores the previous flag, so scopes nest. With VORLAN_SANITIZED
 * set the replacements are compiled out and available() returns false, so the counts stay at zero.
 */
#include "measure/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
// Thread-local, so only the calling thread's allocations are counted while its scope is open.
thread_local bool watching = false;
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t freeCount = 0;

[[maybe_unused]] inline void noteAllocation() noexcept
{
    if (watching)
        ++allocationCount;
}

[[maybe_unused]] inline void noteFree (void* p) noexcept
{
    // Freeing a null pointer is not counted.
    if (watching && p != nullptr)
        ++freeCount;
}
} // namespace

namespace vorlan::measure
{
// The counters are never reset; a scope reports deltas from these starting values.
AllocationScope::AllocationScope() noexcept
    : startAllocations (allocationCount), startFrees (freeCount), outerWatching (watching)
{
    watching = true;
}

AllocationScope::~AllocationScope()
{
    // Restoring rather than clearing keeps an enclosing scope counting after an inner one ends.
    watching = outerWatching;
}

std::int64_t AllocationScope::allocations() const noexcept { return allocationCount - startAllocations; }

bool AllocationScope::available() noexcept
{
   #if VORLAN_SANITIZED
    return false;
   #else
    return true;
   #endif
}
std::int64_t AllocationScope::frees() const noexcept { return freeCount - startFrees; }
} // namespace vorlan::measure

#if ! VORLAN_SANITIZED
// Replacements of the C allocation functions (they interpose glibc's for the whole process).
extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // Each realloc counts as one allocation, whether it grows, shrinks or starts from null.
    noteAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    // Routed to memalign.
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    auto* p = __libc_memalign (alignment, size);
    // 12 is ENOMEM on Linux.
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

// The C++ allocation functions go through malloc/free above.
void* operator new (std::size_t size)
{
    // A zero size becomes 1 so a distinct non-null pointer comes back.
    if (auto* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    void* p = nullptr;
    // Aligned new goes through posix_memalign, so it is counted once like the others.
    if (posix_memalign (&p, static_cast<std::size_t> (alignment), size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

// Every delete form calls free, so each counts as one free whatever its size or alignment
// arguments.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
#endif
