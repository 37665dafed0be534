#pragma once

#include "media/camera/CameraSystem.h"
#include "media/camera/CameraTypes.h"

#include <QString>

#include <atomic>
#include <memory>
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
    // What the capture thread touches: the device, its mappings, the output buffer, the handlers. The
    // thread holds it too, so that a thread still stuck in the frame handler after the 2 s of disposal
    // touches nothing freed; the last holder releases the device.
    struct Capture;

    std::shared_ptr<Capture> capture_;
    std::thread thread_;
    std::atomic<bool> disposed_{false};
    int outputWidth_ = 0;
    int outputHeight_ = 0;
};

} // namespace Tarnivex::Media::Video
