/*
 * Passes the options page's camera calls on to the camera layer and keeps no state of its own.
 */
#include "app/options/CameraChoices.h"

namespace Tarnivex::App {

bool SystemCameras::IsSupported() const
{
    return Media::Video::Cameras::IsSupported();
}

std::vector<Media::Video::CameraDevice> SystemCameras::List() const
{
    return Media::Video::Cameras::List();
}

void SystemCameras::Prefer(const QString& id)
{
    Media::Video::Cameras::Prefer(id);
}

} // namespace Tarnivex::App
