#pragma once

#include "contracts/DateTimeOffset.h"

#include <QString>

#include <optional>

namespace Tarnivex::Files {

// A file to be copied meets an entry of the same name in the target folder. `TargetSize` is absent when the
// existing entry is a folder.
struct FileConflict {
    QString Name;
    QString TargetFolder;
    bool ToClient = false;
    qint64 SourceSize = 0;
    std::optional<Contracts::DateTimeOffset> SourceModified;
    std::optional<qint64> TargetSize;
    std::optional<Contracts::DateTimeOffset> TargetModified;

    bool operator==(const FileConflict&) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Files
