#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace Tarnivex::Media::Video {

// One camera found on the system.
struct CameraDevice {
    // The /dev/v4l/by-id or by-path link that leads to the node, else the node's own path.
    QString Id;
    // The card name; the node path follows in parentheses when two cameras share a name.
    QString Name;
    bool operator==(const CameraDevice&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CameraDevice& device);

enum class CameraPixelFormat { Nv12 = 0, I420 = 1 };

// One picture handed to a frame handler. Data is lent: valid only during the handler's call.
struct CameraFrame {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    CameraPixelFormat Format = CameraPixelFormat::I420;
    const std::uint8_t* Data = nullptr;
    std::size_t Length = 0;
    bool operator==(const CameraFrame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CameraFrame& frame);

enum class CameraProblem {
    NoCamera = 0,
    AccessDenied = 1,
    Busy = 2,
    FormatUnsupported = 3,
    NotOnThisSystem = 4,
    Unavailable = 5
};

// A camera could not be opened or stopped capturing. The message is a French diagnostic.
class CameraUnavailableException : public std::runtime_error {
public:
    CameraUnavailableException(CameraProblem problem, const QString& message,
                               std::exception_ptr inner = nullptr)
        : std::runtime_error(message.toStdString()), problem_(problem), inner_(std::move(inner))
    {
    }
    CameraProblem Problem() const { return problem_; }
    std::exception_ptr Inner() const { return inner_; }

private:
    CameraProblem problem_;
    std::exception_ptr inner_;
};

// Receives each picture on the capture thread; it must be done with the data when it returns.
using CameraFrameHandler = std::function<void(const CameraFrame&)>;
// Told once, on the capture thread, why capture stopped.
using CameraFaultHandler = std::function<void(const std::exception_ptr&)>;

// One open, streaming camera.
class ICameraCapture {
public:
    virtual ~ICameraCapture() = default;
    // Set before the first fault can happen is not guaranteed: set it right after opening; a fault that
    // came before is passed at once.
    virtual void SetFaulted(CameraFaultHandler handler) = 0;
    // Stops and releases the camera; idempotent.
    virtual void Dispose() = 0;
};

// One entry of the options page's camera list; a null id is the automatic entry.
struct CameraChoice {
    QString Id;
    QString Label;
    bool IsUnplugged = false;

    bool operator==(const CameraChoice& other) const
    {
        return Id.isNull() == other.Id.isNull() && Id == other.Id && Label == other.Label &&
               IsUnplugged == other.IsUnplugged;
    }
    QString ToString() const { return Label; }
};

} // namespace Tarnivex::Media::Video
