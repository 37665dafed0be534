/*
 * Prints a name conflict on one line for reading, leaving the place of an absent date or size
 * empty.
 */
#include "FileConflict.h"

namespace Tarnivex::Files {

namespace {

QString Text(const std::optional<Contracts::DateTimeOffset>& value)
{
    return value ? value->ToString() : QString();
}

} // namespace

QString FileConflict::ToString() const
{
    // Each multi-argument arg call fills its markers in one pass, so a "%1" inside one of its
    // texts is not replaced by another of them.
    return QStringLiteral("FileConflict { Name = %1, TargetFolder = %2, ToClient = %3, SourceSize = %4, "
                          "SourceModified = %5, TargetSize = %6, TargetModified = %7 }")
        .arg(Name, TargetFolder, ToClient ? QStringLiteral("True") : QStringLiteral("False"))
        .arg(SourceSize)
        .arg(Text(SourceModified), TargetSize ? QString::number(*TargetSize) : QString(),
             Text(TargetModified));
}

} // namespace Tarnivex::Files
