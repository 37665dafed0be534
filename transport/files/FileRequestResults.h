#pragma once

#include "FileControl.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Tarnivex::Transport::Files {

// One page of a folder listing of the peer.
struct FolderListing {
    std::optional<QString> Folder;
    QList<FolderEntry> Entries;
    std::optional<Localization::CodedText> Error;
    std::optional<qint64> Next;

    bool operator==(const FolderListing&) const = default;
};

// The answer to a fetch: no error when the peer started sending the file as transfer `Id`.
struct FileFetch {
    QUuid Id;
    std::optional<Localization::CodedText> Error;

    bool operator==(const FileFetch&) const = default;
};

// The result of a file operation on the peer.
struct FileOperationResult {
    std::optional<QString> Path;
    std::optional<Localization::CodedText> Error;

    static FileOperationResult Failed(Localization::CodedText error)
    {
        return {std::nullopt, std::move(error)};
    }
    bool operator==(const FileOperationResult&) const = default;
};

// A file operation that a serving engine carried out for its peer.
struct AppliedFileOperation {
    QString Type;
    QString Source;
    std::optional<QString> Result;
    bool Permanent = false;

    bool operator==(const AppliedFileOperation&) const = default;
};

// The last recursive listing a serving engine computed, kept to serve its later pages.
struct WalkResult {
    QString Folder;
    FolderListing Listing;
};

} // namespace Tarnivex::Transport::Files
