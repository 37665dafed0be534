#pragma once

#include "core/TimeSource.h"

#include <QString>

#include <optional>

namespace Tarnivex::Files {

// One progress report of a copy job. `BytesDone` counts the finished files (skipped and failed ones at their
// full size) and the bytes already moved of the current file; `Current` is the relative path worked on.
struct CopyProgress {
    qint32 Files = 0;
    qint32 FilesDone = 0;
    qint64 Bytes = 0;
    qint64 BytesDone = 0;
    std::optional<QString> Current;
    double BytesPerSecond = 0;
    bool Reconnecting = false;

    // The time left at the average rate; absent without a rate or once more was done than planned.
    std::optional<Core::Ticks> Remaining() const;

    bool operator==(const CopyProgress& other) const;
    QString ToString() const;
};

} // namespace Tarnivex::Files
