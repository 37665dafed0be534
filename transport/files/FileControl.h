#pragma once

#include "contracts/DateTimeOffset.h"
#include "localization/CodedText.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Tarnivex::Transport::Files {

// One entry of a folder listing on the "files" channel. Only files carry a size and a modification time.
struct FolderEntry {
    QString Name;
    QString Path;
    bool IsFile = false;
    qint64 Size = 0;
    std::optional<Contracts::DateTimeOffset> Modified;

    bool operator==(const FolderEntry&) const = default;
    QString ToString() const;
};

// One control message of the "files" channel: an offer, an answer, a request or a reply.
struct FileControl {
    QString Type;
    QUuid Id;
    std::optional<QString> Name;
    qint64 Size = 0;
    std::optional<QString> Destination;
    std::optional<QString> Hash;
    std::optional<Localization::CodedText> Reason;
    std::optional<QString> SavedAs;
    std::optional<QString> Folder;
    std::optional<QList<FolderEntry>> Entries;
    std::optional<QString> Path;
    qint64 Offset = 0;
    std::optional<qint64> Next;
    qint32 Capabilities = 0;
    bool Overwrite = false;
    bool Permanent = false;

    bool operator==(const FileControl&) const = default;
    QString ToString() const;
};

// The message types of the "files" channel.
struct FileControlTypes {
    static inline const QString Hello = QStringLiteral("hello");
    static inline const QString Offer = QStringLiteral("offer");
    static inline const QString Accept = QStringLiteral("accept");
    static inline const QString Reject = QStringLiteral("reject");
    static inline const QString Cancel = QStringLiteral("cancel");
    static inline const QString Error = QStringLiteral("error");
    static inline const QString End = QStringLiteral("end");
    static inline const QString Done = QStringLiteral("done");
    static inline const QString List = QStringLiteral("list");
    static inline const QString Browse = QStringLiteral("browse");
    static inline const QString Walk = QStringLiteral("walk");
    static inline const QString Folders = QStringLiteral("folders");
    static inline const QString Mkdir = QStringLiteral("mkdir");
    static inline const QString Rename = QStringLiteral("rename");
    static inline const QString Move = QStringLiteral("move");
    static inline const QString Delete = QStringLiteral("delete");
    static inline const QString Ok = QStringLiteral("ok");
    static inline const QString Fetch = QStringLiteral("fetch");

    // The four file operations: "mkdir", "rename", "move" and "delete".
    static bool IsOperation(const QString& type);
    static bool IsKnown(const QString& type);
};

// The destination keys of an offer. "clipboard" marks the files of a clipboard exchange and is not listed.
struct FileDestinations {
    static inline const QString Clipboard = QStringLiteral("clipboard");
    static const QStringList& All();
};

} // namespace Tarnivex::Transport::Files
