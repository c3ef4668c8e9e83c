#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace CuemoraServer::Testing {

// The program `cuemora-server` of this build, run as a child process. A reader thread
// collects its standard output and error as they come, so a busy server never blocks on
// a full pipe. One test thread drives it; the destructor kills a server still running,
// reaps it and joins the reader.
class ServerProcess {
public:
    // Long enough never to be reached unless something is broken (a sanitizer build with
    // a database to migrate starts slowly).
    static constexpr std::chrono::seconds kDeadline { 30 };
    // What the program prints once it serves, followed by its URL.
    static constexpr const char* kListeningPrefix = "cuemora-server listening on ";

    // Starts the program with `arguments` (without the program name).
    explicit ServerProcess(std::vector<std::string> arguments);
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The program's path in this build.
    static std::string ProgramPath();

    // Waits for a line of standard output that starts with `prefix`; the line without
    // its end, or empty when the output ends or the deadline passes first.
    std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds within = kDeadline);
    // Waits for the listening line; the port of its URL, or 0.
    unsigned short WaitForListening(std::chrono::milliseconds within = kDeadline);
    // Waits for the exit and the end of both outputs: the exit code, or -1 for a death by
    // signal or no exit before the deadline.
    int WaitForExit(std::chrono::milliseconds within = kDeadline);
    void Signal(int signal);
    // SIGTERM, then WaitForExit.
    int Stop();
    // Stops the server when it still runs and starts the program again with the same
    // arguments (so on the same data folder and database), or with `arguments`. The
    // outputs start empty again.
    void Restart();
    void Restart(std::vector<std::string> arguments);

    // What the current run printed so far.
    std::string Output() const;
    std::string Errors() const;
    int ProcessId() const;
    const std::vector<std::string>& Arguments() const { return m_arguments; }

private:
    class Run;

    std::vector<std::string> m_arguments;
    std::unique_ptr<Run> m_run;
};

} // namespace CuemoraServer::Testing
