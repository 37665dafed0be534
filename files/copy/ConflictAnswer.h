#pragma once

#include <QString>
#include <QtGlobal>

namespace Tarnivex::Files {

// How a name conflict at the target is settled.
enum class ConflictChoice : qint32 {
    Replace = 0,
    Skip = 1,
    KeepBoth = 2,
    Cancel = 3,
};

QString ToString(ConflictChoice choice);

// The user's answer to a name conflict; `ForAll` applies it to every later conflict of the same job.
struct ConflictAnswer {
    ConflictChoice Choice = ConflictChoice::KeepBoth;
    bool ForAll = false;

    // The answer when nobody can be asked.
    static ConflictAnswer Default() { return {ConflictChoice::KeepBoth, false}; }

    bool operator==(const ConflictAnswer&) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Files
