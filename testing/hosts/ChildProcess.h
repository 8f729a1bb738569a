#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace suite::hosts
{
// A program the tests start. It runs in a process group of its own, so stopping it
// stops whatever it started too, and the kernel signals it if the test process
// dies first (a crash or a ctest time-out leaves nothing running).
class ChildProcess
{
public:
    struct Options
    {
        std::vector<std::string> command;     // program (looked up on PATH) and arguments
        std::vector<std::string> environment; // NAME=value entries replacing or adding to ours
        std::vector<std::string> unsetEnvironment;
        std::string logFile;         // receives stdout and stderr
        int passFileDescriptor = -1; // handed to the child as descriptor 3
        int deathSignal = SIGKILL;   // what the kernel sends it if the test process dies
    };

    explicit ChildProcess (const Options& options);
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool isRunning();

    // SIGTERM to the group, SIGKILL after stopGrace; waits for the process.
    void stop();

    // SIGINT to the process alone, as Ctrl+C in a terminal: whether it exited with
    // status 0 within `limit` (it is stopped otherwise).
    bool interruptAndWait (std::chrono::milliseconds limit);
    static constexpr std::chrono::seconds stopGrace { 5 };

    pid_t getPid() const noexcept { return pid; }
    const std::string& getName() const noexcept { return name; }

    // The last `maxBytes` of the log, for failure messages.
    std::string logTail (std::size_t maxBytes = 4000) const;

private:
    std::string name, logFile;
    pid_t pid = -1;
    bool exited = false;
    int exitStatus = 0;
};

// A fresh directory under the system temp folder, removed with everything in it.
class TempDirectory
{
public:
    explicit TempDirectory (const std::string& prefix);
    ~TempDirectory();

    TempDirectory (const TempDirectory&) = delete;
    TempDirectory& operator= (const TempDirectory&) = delete;

    const std::string& getPath() const noexcept { return path; }

private:
    std::string path;
};
} // namespace suite::hosts
