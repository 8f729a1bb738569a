#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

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

thread_local bool countingLocks = false;
thread_local std::size_t lockCount = 0;
thread_local const void* allowedLocks[suite::testing::ScopedLockCounter::maxAllowed] {};
thread_local int numAllowedLocks = 0;

[[maybe_unused]] inline void noteLock (const void* mutex) noexcept
{
    if (! countingLocks)
        return;
    for (int i = 0; i < numAllowedLocks; ++i)
        if (allowedLocks[i] == mutex)
            return;
    ++lockCount;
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

ScopedLockCounter::ScopedLockCounter (std::initializer_list<const void*> allowed) noexcept
    : countAtStart (lockCount), wasCounting (countingLocks), allowedBefore (numAllowedLocks)
{
    for (const auto* mutex : allowed)
        allow (mutex);
    countingLocks = true;
}

void ScopedLockCounter::allow (const void* mutex) noexcept
{
    if (numAllowedLocks < maxAllowed)
        allowedLocks[numAllowedLocks++] = mutex;
}

ScopedLockCounter::~ScopedLockCounter()
{
    countingLocks = wasCounting;
    numAllowedLocks = allowedBefore;
}

std::size_t ScopedLockCounter::getCount() const noexcept
{
    return lockCount - countAtStart;
}
} // namespace suite::testing

#if ! defined(__SANITIZE_THREAD__)
// Every mutex lock in the process comes here first (the executable's definition
// takes the place of the C library's) and goes on to the next definition, the C
// library's own, found once.
namespace
{
using LockFunction = int (*) (pthread_mutex_t*);
std::atomic<LockFunction> nextLock { nullptr };
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    noteLock (mutex);
    auto lock = nextLock.load (std::memory_order_acquire);
    if (lock == nullptr)
    {
        lock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        nextLock.store (lock, std::memory_order_release);
    }
    return lock (mutex);
}
#endif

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
// The standard library's temporary buffers (std::stable_sort) come from these and go
// back through the plain delete below: all four must use the same allocator.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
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
