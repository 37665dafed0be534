#pragma once

#include "media/camera/CameraSystem.h"
#include "media/camera/CameraTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Tarnivex::Media::Video {

// The technician's cameras: listing, the preferred camera, and opening.
class Cameras {
public:
    Cameras() = delete;

    static bool IsSupported() { return true; }
    // The cameras present now, in node order. Blocks on device I/O: call it off the UI thread. A failed
    // listing is traced and gives an empty list.
    static std::vector<CameraDevice> List(CameraSystem& system = CameraSystem::Linux());
    // The preferred camera's id; null means the first usable camera.
    static QString PreferredId();
    // An empty id counts as null. Tells the listeners, on this thread, when the preference changed.
    static void Prefer(const QString& id);
    // Called with no arguments after each change of preference; returns a token that removes it.
    static std::shared_ptr<void> OnPreferenceChanged(std::function<void()> listener);
    // Opens the preferred camera (or the first usable one); blocks up to about 10 s. Throws
    // CameraUnavailableException.
    static std::unique_ptr<ICameraCapture> Open(CameraFrameHandler onFrame,
                                                CameraSystem& system = CameraSystem::Linux());
};

// The options page's camera list.
class CameraChoices {
public:
    CameraChoices() = delete;

    // The automatic entry, the cameras in list order, and the stored camera marked unplugged when it is
    // not among them.
    static std::vector<CameraChoice> Build(const std::vector<CameraDevice>& cameras, const QString& storedId,
                                           const QString& storedName);

    // The entry with that id (null matches the automatic entry), else the first entry; none for an
    // empty list.
    static const CameraChoice* Selected(const std::vector<CameraChoice>& choices, const QString& storedId);
};

} // namespace Tarnivex::Media::Video
