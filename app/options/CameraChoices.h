#pragma once

#include "media/camera/Cameras.h"

#include <QString>

#include <vector>

namespace Tarnivex::App {

// The cameras as the options page sees them: SystemCameras over Video4Linux2; a test gives its own, since
// no camera exists on a build machine.
class CameraService {
public:
    virtual ~CameraService() = default;
    // Whether camera capture exists on this system.
    virtual bool IsSupported() const = 0;
    // The cameras present now. Blocks on device I/O: called on a worker thread. A listing that fails
    // gives an empty list.
    virtual std::vector<Media::Video::CameraDevice> List() const = 0;
    // Null or empty: automatic. A camera in use switches to it. Never fails.
    virtual void Prefer(const QString& id) = 0;
};

// This computer's cameras.
class SystemCameras final : public CameraService {
public:
    bool IsSupported() const override;
    std::vector<Media::Video::CameraDevice> List() const override;
    void Prefer(const QString& id) override;
};

} // namespace Tarnivex::App
