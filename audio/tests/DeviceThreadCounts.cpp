#include "audio/tests/DeviceThreadCounts.h"

#include "audio/chain/WakeSignal.h"
#include "audio/device/DeviceThreadProbe.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

namespace Orvex::Testing {

namespace {

    // Counters are relaxed: they are read after the devices have stopped or by a test
    // that only compares them, and each is a count of its own.
    std::atomic<long> s_callbacks { 0 };
    std::atomic<long> s_heapOperations { 0 };
    std::atomic<long> s_lockAcquisitions { 0 };
    // Relaxed: set by the counter before the devices start, which orders it before their
    // callbacks.
    std::atomic<bool> s_countFirst { false };
    WakeSignal* s_callbackEnded = nullptr;

    // Per thread: how deep inside callbacks it is, and how many it has begun.
    thread_local int t_depth = 0;
    thread_local long t_callbacks = 0;

    bool Counting() { return t_depth > 0 && (t_callbacks > 1 || s_countFirst.load(std::memory_order_relaxed)); }

    void Observe(DeviceThreadProbe::Mark mark)
    {
        if (mark == DeviceThreadProbe::Mark::CallbackBegins) {
            if (t_depth++ == 0) {
                ++t_callbacks;
                s_callbacks.fetch_add(1, std::memory_order_relaxed);
            }
            return;
        }
        // Posted outside the count: the post neither locks nor allocates anyway.
        if (--t_depth == 0 && s_callbackEnded)
            s_callbackEnded->Post();
    }

    void CountHeapOperation()
    {
        if (Counting())
            s_heapOperations.fetch_add(1, std::memory_order_relaxed);
    }

    void CountLock()
    {
        if (Counting())
            s_lockAcquisitions.fetch_add(1, std::memory_order_relaxed);
    }

    void* Allocate(std::size_t size)
    {
        CountHeapOperation();
        if (void* p = std::malloc(size ? size : 1))
            return p;
        throw std::bad_alloc();
    }

    void* AllocateAligned(std::size_t size, std::align_val_t alignment)
    {
        CountHeapOperation();
        const auto align = static_cast<std::size_t>(alignment);
        // aligned_alloc wants a size that is a multiple of the alignment.
        const std::size_t rounded = (size + align - 1) / align * align;
        if (void* p = std::aligned_alloc(align, rounded ? rounded : align))
            return p;
        throw std::bad_alloc();
    }

    void Free(void* p)
    {
        if (!p)
            return;
        CountHeapOperation();
        std::free(p);
    }

    // The next definition of a pthread function, looked up once. No function-local static:
    // its guard could itself lock.
    template <typename Function>
    Function Next(std::atomic<Function>& cache, const char* name)
    {
        Function found = cache.load(std::memory_order_acquire);
        if (!found) {
            found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
            cache.store(found, std::memory_order_release);
        }
        return found;
    }

    using LockFunction = int (*)(pthread_mutex_t*);
    using RwLockFunction = int (*)(pthread_rwlock_t*);
    std::atomic<LockFunction> s_mutexLock { nullptr };
    std::atomic<LockFunction> s_mutexTryLock { nullptr };
    std::atomic<RwLockFunction> s_readLock { nullptr };
    std::atomic<RwLockFunction> s_writeLock { nullptr };

} // namespace

DeviceThreadCounter::DeviceThreadCounter(FirstCallback first)
{
    s_countFirst.store(first == FirstCallback::Counted, std::memory_order_relaxed);
    s_callbackEnded = new WakeSignal();
    Restart();
    DeviceThreadProbe::Install(&Observe);
}

DeviceThreadCounter::~DeviceThreadCounter()
{
    DeviceThreadProbe::Install(nullptr);
    // A callback that read the hook just before may still post: the signal is left alive.
    s_callbackEnded = nullptr;
}

void DeviceThreadCounter::Restart()
{
    s_callbacks.store(0, std::memory_order_relaxed);
    s_heapOperations.store(0, std::memory_order_relaxed);
    s_lockAcquisitions.store(0, std::memory_order_relaxed);
}

bool DeviceThreadCounter::WaitForCallbacks(long count, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Callbacks() < count) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        (void)s_callbackEnded->Wait(static_cast<unsigned int>(left));
    }
    return true;
}

long DeviceThreadCounter::Callbacks() const { return s_callbacks.load(std::memory_order_relaxed); }

long DeviceThreadCounter::HeapOperations() const { return s_heapOperations.load(std::memory_order_relaxed); }

long DeviceThreadCounter::LockAcquisitions() const { return s_lockAcquisitions.load(std::memory_order_relaxed); }

} // namespace Orvex::Testing

// The replacements of the global allocation functions, for the whole test program.
void* operator new(std::size_t size) { return Orvex::Testing::Allocate(size); }
void* operator new[](std::size_t size) { return Orvex::Testing::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Orvex::Testing::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Orvex::Testing::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Orvex::Testing::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Orvex::Testing::AllocateAligned(size, alignment);
}
void operator delete(void* p) noexcept { Orvex::Testing::Free(p); }
void operator delete[](void* p) noexcept { Orvex::Testing::Free(p); }
void operator delete(void* p, std::size_t) noexcept { Orvex::Testing::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Orvex::Testing::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Orvex::Testing::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Orvex::Testing::Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Orvex::Testing::Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Orvex::Testing::Free(p); }

// The interposed lock functions: the program's own definitions come before the C
// library's, for the libraries it loads too.
extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    Orvex::Testing::CountLock();
    return Orvex::Testing::Next(Orvex::Testing::s_mutexLock, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept
{
    Orvex::Testing::CountLock();
    return Orvex::Testing::Next(Orvex::Testing::s_mutexTryLock, "pthread_mutex_trylock")(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept
{
    Orvex::Testing::CountLock();
    return Orvex::Testing::Next(Orvex::Testing::s_readLock, "pthread_rwlock_rdlock")(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept
{
    Orvex::Testing::CountLock();
    return Orvex::Testing::Next(Orvex::Testing::s_writeLock, "pthread_rwlock_wrlock")(lock);
}

} // extern "C"
