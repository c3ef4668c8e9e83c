#pragma once

namespace Orvex::Testing {

// Counts, on the device threads, the heap operations (global operator new and delete) and
// the lock acquisitions (pthread mutexes and read-write locks, which std::mutex and the
// standard condition variable use) made inside device callbacks, each thread's first
// callback left out or counted as asked. Only the test program that links
// DeviceThreadCounts.cpp counts: it replaces the global operator new and delete and
// interposes the pthread lock functions.
//
// One counter at a time, made and destroyed on the test's thread; while it lives, the
// device callbacks report to it through DeviceThreadProbe.
class DeviceThreadCounter {
public:
    enum class FirstCallback { Skipped, Counted };

    // Installs the probe's hook and starts from zero.
    explicit DeviceThreadCounter(FirstCallback first = FirstCallback::Skipped);
    // Removes the hook.
    ~DeviceThreadCounter();

    DeviceThreadCounter(const DeviceThreadCounter&) = delete;
    DeviceThreadCounter& operator=(const DeviceThreadCounter&) = delete;

    // Back to zero; for a new run of the devices.
    void Restart();
    // Blocks until `count` callbacks have begun since the last restart, or `timeoutMs`
    // have passed; returns whether they have.
    bool WaitForCallbacks(long count, int timeoutMs);

    long Callbacks() const;
    // Counted inside callbacks, each thread's first left out unless it is counted.
    long HeapOperations() const;
    long LockAcquisitions() const;
};

} // namespace Orvex::Testing
