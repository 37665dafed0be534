#include "media/camera/CameraSystem.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Tarnivex::Media::Video {
namespace {

class LinuxCameraSystem final : public CameraSystem {
public:
    int DeviceNames(std::vector<std::string>& names) override
    {
        std::error_code error;
        std::filesystem::directory_iterator it("/dev", error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            std::error_code kind;
            // Device nodes are character files: anything but a folder counts.
            if (!it->is_directory(kind))
                names.push_back(it->path().filename().string());
        }
        return error ? -std::max(1, error.value()) : 0;
    }

    std::vector<std::pair<std::string, std::string>> Links(const std::string& folder) override
    {
        std::vector<std::string> entries;
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
            entries.push_back(it->path().string());
        std::sort(entries.begin(), entries.end());
        std::vector<std::pair<std::string, std::string>> links;
        for (const auto& entry : entries) {
            std::error_code resolve;
            const auto target = std::filesystem::canonical(entry, resolve);
            if (!resolve)
                links.emplace_back(target.string(), entry);
        }
        return links;
    }

    int Open(const std::string& path) override
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    void Close(int fd) override { ::close(fd); }

    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        int result;
        do
            result = ::ioctl(fd, request, argument);
        while (result < 0 && errno == EINTR);
        return result >= 0 ? result : -errno;
    }

    void* Map(int fd, std::size_t length, long offset, int& error) override
    {
        void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        if (address == MAP_FAILED) {
            error = errno;
            return nullptr;
        }
        return address;
    }

    void Unmap(void* address, std::size_t length) override { ::munmap(address, length); }

    int Poll(int fd, int milliseconds) override
    {
        pollfd one{fd, POLLIN, 0};
        const int result = ::poll(&one, 1, milliseconds);
        return result >= 0 ? result : -errno;
    }
};

} // namespace

CameraSystem& CameraSystem::Linux()
{
    static LinuxCameraSystem system;
    return system;
}

} // namespace Tarnivex::Media::Video
