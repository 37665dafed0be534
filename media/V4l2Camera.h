#pragma once

#include "media/CameraSystem.h"
#include "media/CameraTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Tarnivex::Media::Video {

// One Video4Linux2 device node and the identifier the options page stores for it.
struct CameraNode {
    QString Path;
    QString Id;
    bool operator==(const CameraNode&) const = default;
};

// What the capability query tells of a node.
struct CameraQuery {
    bool IsCamera = false;
    QString Name;
};

// One open Video4Linux2 camera delivering I420 pictures of at most 640 pixels width on its own thread.
class V4l2Camera final : public ICameraCapture {
public:
    // Opens, configures, maps, starts streaming and waits for the first picture (up to 10 s) before it
    // returns; throws CameraUnavailableException with everything released.
    V4l2Camera(CameraFrameHandler onFrame, const QString& preferredId,
               CameraSystem& system = CameraSystem::Linux());
    ~V4l2Camera() override;
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    void SetFaulted(CameraFaultHandler handler) override;
    void Dispose() override;

    int OutputWidth() const { return outputWidth_; }
    int OutputHeight() const { return outputHeight_; }

    // The video* nodes in number order with their stable identifiers.
    static std::vector<CameraNode> Nodes(CameraSystem& system);
    // The capture devices, named by card (node path added where names repeat).
    static std::vector<CameraDevice> List(CameraSystem& system);
    static CameraQuery QueryCamera(CameraSystem& system, int fd);

private:
    struct Mapping {
        void* Address = nullptr;
        std::size_t Length = 0;
    };

    bool SupportsYuyv(int fd);
    void Configure();
    void MapBuffers();
    bool WaitForFrame(int milliseconds);
    void Check(int result, const char* name) const;
    void Run();
    void Fault(std::exception_ptr error);
    void Release();
    void StreamOff();

    CameraSystem& system_;
    CameraFrameHandler onFrame_;
    int fd_ = -1;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    int step_ = 1;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    std::vector<Mapping> buffers_;
    std::vector<std::uint8_t> output_;
    std::thread thread_;
    std::atomic<bool> disposed_{false};
    std::atomic<bool> stop_{false};

    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    CameraFaultHandler onFault_;
    std::exception_ptr fault_;
    bool faultTold_ = false;
};

} // namespace Tarnivex::Media::Video
