#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Orvex::Testing {

// A command run as a child process (found on PATH); optionally its standard output is
// read, as 16-bit samples, by a thread of its own. One thread uses the object.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments, bool readSamples = false);
    ~ChildProcess() { Stop(); }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Waits for the child to end by itself; its exit status, or -1.
    int Wait();
    // Ends the child and the reading.
    void Stop();

    std::size_t SampleCount();
    // Waits until `count` samples have been read or the output has ended; false after
    // `timeoutMs`.
    bool WaitForSamples(std::size_t count, int timeoutMs);
    std::vector<short> Samples();

private:
    void ReadSamples(int fd);

    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_grown;
    std::vector<short> m_samples;
    bool m_ended = false;
};

// Records what reaches the virtual sink, one channel of 16-bit samples at `rate`.
std::unique_ptr<ChildProcess> RecordSinkMonitor(int rate);

} // namespace Orvex::Testing
