#pragma once
// Programs a test starts die with the test: CTest waits until the test's output pipe closes, so a child left
// behind by a crashed test would turn the crash into a silent wait until the time limit. This header needs
// no Qt; ChildProcess.h has the same for QProcess.
//
// The kernel sends the death signal when the *thread* that started the child ends, not the process: start
// children from the test's main thread (or from a thread that outlives them).
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Kestova::Testing {

// In a child between fork and exec (async-signal-safe): it gets SIGKILL when the test goes, and ends at
// once when the test is already gone. `test` is the test's process id, taken before the fork.
inline void DieWithTestFromChild(pid_t test) noexcept
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != test)
        ::_exit(127);
}

struct ProgramResult {
    int exitCode = -1;  // -1 when a signal ended it; 127 when it could not be started
    std::string output; // standard output; standard error stays the test's
};

// Runs a program (argv[0] looked up in PATH) with standard input from /dev/null, collecting its output; one
// silent for the time limit is killed. Nothing is allocated between the fork and the exec: another thread
// of the test may hold the allocator's lock.
inline ProgramResult RunProgram(const std::vector<std::string>& arguments, int timeLimitSeconds = 120)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t test = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork");
    if (child == 0) {
        DieWithTestFromChild(test);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProgramResult result;
    char buffer[65536];
    pollfd fd{pipeFds[0], POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&fd, 1, timeLimitSeconds * 1000);
        if (ready <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace Kestova::Testing
