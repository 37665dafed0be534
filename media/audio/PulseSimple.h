#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct pa_simple;
struct pa_buffer_attr;

namespace Tarnivex::Media {

// PulseAudio's simple API (which PipeWire also serves), bound by name on first use so that the console
// starts and works on a system without it. Streams are 48 kHz FLOAT32LE on the sound server's default
// devices unless a device is named. Every call blocks its thread.
class PulseSimple {
public:
    static constexpr const char* SimpleLibraryName = "libpulse-simple.so.0";
    static constexpr const char* PulseLibraryName = "libpulse.so.0";
    static constexpr const char* ApplicationName = "Kestova Console";

    // One open stream; freed when destroyed.
    class Stream {
    public:
        Stream(const PulseSimple& owner, pa_simple* handle) : owner_(&owner), handle_(handle) {}
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        pa_simple* Handle() const { return handle_; }

    private:
        const PulseSimple* owner_;
        pa_simple* handle_;
    };

    PulseSimple(std::string simpleLibrary = SimpleLibraryName, std::string pulseLibrary = PulseLibraryName);
    ~PulseSimple();
    PulseSimple(const PulseSimple&) = delete;
    PulseSimple& operator=(const PulseSimple&) = delete;

    // The process's binding of the system's libraries.
    static PulseSimple& Shared();

    // The library missing: SoundLibraryMissingError. No stream: AudioIoError.
    std::unique_ptr<Stream> OpenPlayback(const std::string& streamName, std::uint32_t targetLength,
                                         std::uint32_t minimumRequest) const;
    std::unique_ptr<Stream> OpenRecord(const std::string& applicationName, const std::string& streamName,
                                       int channels, std::uint32_t fragmentSize,
                                       const std::optional<std::string>& device) const;
    // Count in floats; a failure is an AudioIoError.
    void Read(Stream& stream, float* samples, std::size_t count) const;
    void Write(Stream& stream, const float* samples, std::size_t count) const;
    std::string ErrorText(int code) const;

private:
    struct Api;
    const Api& Bind() const;
    std::unique_ptr<Stream> Open(const std::string& applicationName, int direction,
                                 const std::string& streamName, int channels,
                                 const pa_buffer_attr& attributes,
                                 const std::optional<std::string>& device) const;

    std::string simpleLibrary_;
    std::string pulseLibrary_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Api> api_;
};

} // namespace Tarnivex::Media
