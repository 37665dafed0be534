#pragma once

#include "Environment.h"

#include <QString>

namespace Tarnivex::Localization {

// The folder of the console's per-user files: "Tarnivex" inside the user's local data folder, which is
// XDG_DATA_HOME when that holds an absolute path, else .local/share in the home folder.
// Only computes the path: nothing is created or checked.
QString LocalDataFolder(const Environment& environment = Environment::Process());

// The user's local data folder itself (without "Tarnivex").
QString UserDataFolder(const Environment& environment = Environment::Process());

} // namespace Tarnivex::Localization
