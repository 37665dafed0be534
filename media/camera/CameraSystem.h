#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Tarnivex::Media::Video {

// The system calls behind camera capture. Every call that can fail returns a negative errno on failure.
// The Linux one goes to the kernel; a test gives a camera of its own, since build machines have none.
class CameraSystem {
public:
    virtual ~CameraSystem() = default;
    // The names of the files in /dev (not recursive), or a negative errno.
    virtual int DeviceNames(std::vector<std::string>& names) = 0;
    // (final target, entry path) for every entry of the folder that resolves, in ordinal order of path;
    // a missing or unreadable folder gives what was read before the failure.
    virtual std::vector<std::pair<std::string, std::string>> Links(const std::string& folder) = 0;
    virtual int Open(const std::string& path) = 0;
    virtual void Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    // The mapping's address, or null with errno in error.
    virtual void* Map(int fd, std::size_t length, long offset, int& error) = 0;
    virtual void Unmap(void* address, std::size_t length) = 0;
    // Waits for a readable descriptor: > 0 readable, 0 timed out, negative errno on failure.
    virtual int Poll(int fd, int milliseconds) = 0;

    // The kernel's calls.
    static CameraSystem& Linux();
};

} // namespace Tarnivex::Media::Video
