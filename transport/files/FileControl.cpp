/*
 * Turns folder entries and control messages into readable one-line text and holds the lists that
 * type and destination strings are checked against.
 */
#include "FileControl.h"

#include "contracts/Json.h"

namespace Tarnivex::Transport::Files {

namespace {

// The quotes keep an empty string, shown as "", apart from an absent value, shown as null.
QString Optional(const std::optional<QString>& value)
{
    return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("null");
}

} // namespace

QString FolderEntry::ToString() const
{
    return QStringLiteral("FolderEntry { Name = %1, Path = %2, IsFile = %3, Size = %4, Modified = %5 }")
        .arg(Name, Path, IsFile ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(Size)
        .arg(Modified ? Modified->ToString() : QStringLiteral("null"));
}

QString FileControl::ToString() const
{
    // Each arg call fills the lowest-numbered markers still left, so the calls must keep the order
    // of the template. Of the entries only the count is shown, which keeps the line short for a
    // large folder.
    return QStringLiteral(
               "FileControl { Type = %1, Id = %2, Name = %3, Size = %4, Destination = %5, Hash = %6, "
               "Reason = %7, SavedAs = %8, Folder = %9, Entries = %10, Path = %11, Offset = %12, "
               "Next = %13, Capabilities = %14, Overwrite = %15, Permanent = %16 }")
        .arg(Type, Contracts::GuidText(Id), Optional(Name))
        .arg(Size)
        .arg(Optional(Destination), Optional(Hash), Reason ? Reason->ToString() : QStringLiteral("null"),
             Optional(SavedAs), Optional(Folder),
             Entries ? QString::number(Entries->size()) + QStringLiteral(" entries") : QStringLiteral("null"),
             Optional(Path))
        .arg(Offset)
        .arg(Next ? QString::number(*Next) : QStringLiteral("null"))
        .arg(Capabilities)
        .arg(Overwrite ? QStringLiteral("true") : QStringLiteral("false"),
             Permanent ? QStringLiteral("true") : QStringLiteral("false"));
}

bool FileControlTypes::IsOperation(const QString& type)
{
    return type == Mkdir || type == Rename || type == Move || type == Delete;
}

bool FileControlTypes::IsKnown(const QString& type)
{
    // Built on the first call and compared exactly, case included. A new message type has to be
    // added here as well as in the header, or IsKnown returns false for it.
    static const QStringList all{Hello,  Offer, Accept,  Reject, Cancel, Error, End,    Done, List,
                                 Browse, Walk,  Folders, Mkdir,  Rename, Move,  Delete, Ok,   Fetch};
    return all.contains(type);
}

const QStringList& FileDestinations::All()
{
    static const QStringList keys{QStringLiteral("desktop"), QStringLiteral("downloads"),
                                  QStringLiteral("documents")};
    return keys;
}

} // namespace Tarnivex::Transport::Files
