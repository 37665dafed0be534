/*
 * Lets tests run an external program and collect its standard output, and gives them a scratch
 * folder that cleans up after itself. RunProgram forks, reads the child's pipe until it closes or
 * stays silent too long, then reaps the child so that no zombie remains.
 */
#pragma once

// Runs Debian's media tools (ffmpeg, ffprobe) from tests: made to die with the test, bounded in time.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tarnivex::MediaTests {

struct ProgramResult {
    // Stays -1 when the program was ended by a signal, including the kill on timeout; 127 also
    // stands for a failed exec.
    int exitCode = -1;
    std::string output; // standard output
};

// The first argument is the program, looked up in PATH. The time limit applies to each wait for
// output and starts again after every read.
inline ProgramResult RunProgram(const std::vector<std::string>& arguments, int timeLimitSeconds = 120)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork");
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that.
        if (getppid() != parent) {
            _exit(127);
        }
        // The duplicate doesn't inherit O_CLOEXEC, so standard output survives the exec while both
        // original pipe ends close.
        dup2(pipeFds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held this write end, read would never report the end of the output.
    close(pipeFds[1]);
    ProgramResult result;
    char buffer[65536];
    pollfd fd{pipeFds[0], POLLIN, 0};
    for (;;) {
        const int ready = poll(&fd, 1, timeLimitSeconds * 1000);
        if (ready <= 0) {
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A folder of its own under the temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestova-media-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern then holds the real name.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        path_ = pattern;
    }
    ~TemporaryFolder()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace Tarnivex::MediaTests
