#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals in the executable live in static TLS, so touching them from
// inside malloc cannot itself allocate.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;

inline void noteAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}
} // namespace

namespace suite::testing
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept : countAtStart (allocationCount), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = wasCounting;
}

std::size_t ScopedAllocationCounter::getCount() const noexcept
{
    return allocationCount - countAtStart;
}
} // namespace suite::testing

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)

// The sanitizers own malloc; count what goes through operator new instead.
namespace
{
void* allocate (std::size_t size)
{
    noteAllocation();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

#else

// Every heap allocation ends in the C allocator: operator new, std containers,
// juce::HeapBlock, AudioBuffer and MidiBuffer alike. The executable's definitions
// take the place of the C library's for the whole process and hand the work on to
// glibc's own entry points.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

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

    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        __libc_free (pointer);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* pointer = __libc_memalign (alignment, size);
        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }
}

#endif
