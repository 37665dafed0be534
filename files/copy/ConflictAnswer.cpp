/*
 * Writes a conflict answer and its choice as readable text, the answer's text being built from the
 * choice's.
 */
#include "ConflictAnswer.h"

namespace Tarnivex::Files {

QString ToString(ConflictChoice choice)
{
    switch (choice) {
    case ConflictChoice::Replace:
        return QStringLiteral("Replace");
    case ConflictChoice::Skip:
        return QStringLiteral("Skip");
    case ConflictChoice::KeepBoth:
        return QStringLiteral("KeepBoth");
    case ConflictChoice::Cancel:
        return QStringLiteral("Cancel");
    }
    // A value outside the four names prints as its number.
    return QString::number(static_cast<qint32>(choice));
}

QString ConflictAnswer::ToString() const
{
    // The qualifier is needed: inside the struct, the member ToString hides the free function.
    return QStringLiteral("ConflictAnswer { Choice = %1, ForAll = %2 }")
        .arg(Files::ToString(Choice), ForAll ? QStringLiteral("True") : QStringLiteral("False"));
}

} // namespace Tarnivex::Files
