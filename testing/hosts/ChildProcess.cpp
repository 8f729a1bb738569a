/*
 * Launches a program in its own process group with its output going to a log, then watches it and
 * shuts it down. The constructor does the lookup, environment and log in the parent and only then
 * forks, so failures up to that point are thrown, while a failed exec shows as exit status 127.
 * isRunning notices the end and collects the exit status; stop and interruptAndWait poll it, and
 * the exited flag keeps them from signalling an id that was already collected. TempDirectory is
 * separate: a directory that lives as long as its object.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace suite::hosts
{
namespace
{
std::string findOnPath (const std::string& program)
{
    if (program.find ('/') != std::string::npos)
        return program;

    const char* path = std::getenv ("PATH");
    std::stringstream dirs (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline (dirs, dir, ':');)
    {
        const auto candidate = dir + "/" + program;
        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::runtime_error ("'" + program + "' not found on PATH");
}

std::string variableName (const std::string& entry)
{
    return entry.substr (0, entry.find ('='));
}
} // namespace

ChildProcess::ChildProcess (const Options& options) : logFile (options.logFile)
{
    if (options.command.empty())
        throw std::runtime_error ("ChildProcess: no command");

    name = options.command.front();
    // Searched on this process's PATH, even when options.environment gives the child another.
    const auto executable = findOnPath (name);

    // Everything the child needs is built before fork(): after it, in a process
    // with threads, only async-signal-safe calls are allowed.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto variable = variableName (entry);
        // With `entries` true the list holds NAME=value items and is compared by name; otherwise
        // it holds bare names.
        const auto replaced = [&] (const std::vector<std::string>& list, bool entries)
        {
            for (const auto& item : list)
                if ((entries ? variableName (item) : item) == variable)
                    return true;
            return false;
        };
        if (! replaced (options.environment, true) && ! replaced (options.unsetEnvironment, false))
            env.push_back (entry);
    }
    // Appended after the filter, so a variable in both lists ends up set.
    env.insert (env.end(), options.environment.begin(), options.environment.end());

    // These point into options.command and env, which must stay unchanged until execve; both
    // arrays need the closing null.
    std::vector<char*> argv, envp;
    for (const auto& arg : options.command)
        argv.push_back (const_cast<char*> (arg.c_str()));
    argv.push_back (nullptr);
    for (const auto& entry : env)
        envp.push_back (const_cast<char*> (entry.c_str()));
    envp.push_back (nullptr);

    const auto logFd = ::open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0)
        throw std::runtime_error ("ChildProcess: cannot open log " + logFile + ": " + std::strerror (errno));

    const auto parent = ::getpid();
    const auto passFd = options.passFileDescriptor;
    const auto deathSignal = options.deathSignal;

    pid = ::fork();
    if (pid == 0)
    {
        ::setpgid (0, 0);
        ::prctl (PR_SET_PDEATHSIG, deathSignal);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child checks for a new parent and leaves.
        if (::getppid() != parent)
            ::_exit (127);

        const auto nullFd = ::open ("/dev/null", O_RDONLY);
        ::dup2 (nullFd, 0);
        ::dup2 (logFd, 1);
        ::dup2 (logFd, 2);
        if (passFd >= 0)
            ::dup2 (passFd, 3); // dup2 clears close-on-exec on the copy
        ::syscall (SYS_close_range, passFd >= 0 ? 4u : 3u, ~0u, 0u);

        ::execve (executable.c_str(), argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (logFd);
    if (pid < 0)
        throw std::runtime_error (std::string ("ChildProcess: fork failed: ") + std::strerror (errno));

    ::setpgid (pid, pid); // also from here, so the group exists before we may signal it
}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::isRunning()
{
    if (exited || pid <= 0)
        return false;

    // Look without reaping: while the process is an unreaped zombie its id (and so
    // its group's) cannot be reused, so the group kill below reaches only what it
    // left behind.
    siginfo_t info {};
    // With WNOHANG, waitid also returns 0 when nothing has ended; si_pid then stays 0, which tells
    // the two apart.
    if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
    {
        ::kill (-pid, SIGKILL);
        ::waitpid (pid, &exitStatus, 0);
        exited = true;
        return false;
    }
    return true;
}

void ChildProcess::stop()
{
    if (pid <= 0 || exited)
        return;

    ::kill (-pid, SIGTERM);

    const auto deadline = std::chrono::steady_clock::now() + stopGrace;
    // isRunning reaps the process and sets exited, so the SIGKILL below is sent only when the
    // grace period ran out.
    while (isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    if (! exited)
    {
        ::kill (-pid, SIGKILL);
        ::waitpid (pid, &exitStatus, 0);
        exited = true;
    }
}

bool ChildProcess::interruptAndWait (std::chrono::milliseconds limit)
{
    if (pid <= 0 || exited)
        return false;

    ::kill (pid, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    if (! exited)
    {
        stop();
        return false;
    }
    // A program killed by SIGINT itself did not exit normally and gives false; it has to catch the
    // signal and exit with 0.
    return WIFEXITED (exitStatus) && WEXITSTATUS (exitStatus) == 0;
}

std::string ChildProcess::logTail (std::size_t maxBytes) const
{
    std::ifstream in (logFile, std::ios::binary);
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // With the default of 4000, a log of 5000 bytes gives "..." and the bytes from offset 1000.
    if (text.size() > maxBytes)
        text = "..." + text.substr (text.size() - maxBytes);
    return "---- " + name + " (" + logFile + ") ----\n" + text;
}

//==============================================================================
TempDirectory::TempDirectory (const std::string& prefix)
{
    auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so pattern then holds the real name.
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary directory: " + std::string (std::strerror (errno)));
    path = pattern;
}

TempDirectory::~TempDirectory()
{
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all (path, ignored);
}
} // namespace suite::hosts
