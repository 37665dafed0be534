#pragma once

#include "localization/Environment.h"

#include <QString>

#include <memory>

namespace Tarnivex::App {

class AppearanceOptionsStore;
class AudioOptionsStore;
class CameraOptionsStore;
class ErrorLog;
class ScreenOptionsStore;

// The console's files on this computer that start-up and its pages share, one of each for the whole run:
// the option files, the error log, and the folder of the chat histories.
struct LocalFiles {
    std::shared_ptr<AudioOptionsStore> Audio;
    std::shared_ptr<ScreenOptionsStore> Screen;
    std::shared_ptr<AppearanceOptionsStore> Appearance;
    std::shared_ptr<CameraOptionsStore> Camera;
    std::shared_ptr<ErrorLog> Errors;
    // "Discussions": one folder per technician.
    QString ChatHistories;

    // Where the environment puts them (the process's: the console's own folders).
    static LocalFiles Of(const Localization::Environment& environment = Localization::Environment::Process());
};

} // namespace Tarnivex::App
