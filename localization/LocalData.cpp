/*
 * Works out the per-user data path from the environment, LocalDataFolder() building on
 * UserDataFolder().
 */
#include "LocalData.h"

#include <QDir>

namespace Tarnivex::Localization {

QString UserDataFolder(const Environment& environment)
{
    // An empty value is not absolute, so it counts as unset.
    if (auto xdg = environment.Variable(QStringLiteral("XDG_DATA_HOME")); xdg && QDir::isAbsolutePath(*xdg)) {
        return QDir::cleanPath(*xdg);
    }
    return QDir::cleanPath(environment.HomeFolder() + QStringLiteral("/.local/share"));
}

QString LocalDataFolder(const Environment& environment)
{
    return UserDataFolder(environment) + QStringLiteral("/Tarnivex");
}

} // namespace Tarnivex::Localization
