/*
 * Builds the set of option stores, the error log and the chat folder path from one environment, so
 * that they all resolve against the same locations.
 */
#include "app/shell/LocalFiles.h"

#include "app/options/AppearanceOptionsStore.h"
#include "app/options/AudioOptionsStore.h"
#include "app/options/CameraOptionsStore.h"
#include "app/options/ScreenOptionsStore.h"
#include "app/shell/ErrorLog.h"
#include "localization/LocalData.h"

namespace Tarnivex::App {

LocalFiles LocalFiles::Of(const Localization::Environment& environment)
{
    // The values fill the struct by position and must follow the order of its members. The stores
    // are complete types here, so each shared_ptr captures its deleter and the header can do with
    // forward declarations.
    return {std::make_shared<AudioOptionsStore>(AudioOptionsStore::DefaultFilePath(environment)),
            std::make_shared<ScreenOptionsStore>(ScreenOptionsStore::DefaultFilePath(environment)),
            std::make_shared<AppearanceOptionsStore>(AppearanceOptionsStore::DefaultFilePath(environment)),
            std::make_shared<CameraOptionsStore>(CameraOptionsStore::DefaultFilePath(environment)),
            std::make_shared<ErrorLog>(ErrorLog::DefaultPath(environment)),
            Localization::LocalDataFolder(environment) + QStringLiteral("/Discussions")};
}

} // namespace Tarnivex::App
