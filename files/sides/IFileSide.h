#pragma once

#include "localization/CodedText.h"
#include "transport/files/FileRequestResults.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stop_token>

namespace Tarnivex::Files {

using Localization::CodedText;
using Transport::Files::FileOperationResult;
using Transport::Files::FolderEntry;
using Transport::Files::FolderListing;

// One computer of the file commander. A failure the side can name comes back inside the result, never as
// an exception; a stop the caller asks for ends the call with Core::OperationCanceledException. Every
// operation is a coroutine of the main thread that resumes there.
class IFileSide {
public:
    virtual ~IFileSide() = default;

    // The entries of one folder; with no folder, the side's locations.
    virtual QCoro::Task<FolderListing> ListAsync(std::optional<QString> folder,
                                                 std::stop_token stop = {}) = 0;
    // Every entry below the folder at all depths, named by its path below it with "/" between the parts;
    // each folder comes before the entries inside it.
    virtual QCoro::Task<FolderListing> WalkAsync(QString folder, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<FileOperationResult> CreateFolderAsync(QString parent, QString name,
                                                               std::stop_token stop = {}) = 0;
    virtual QCoro::Task<FileOperationResult> RenameAsync(QString path, QString newName,
                                                         std::stop_token stop = {}) = 0;
    virtual QCoro::Task<FileOperationResult> MoveAsync(QString path, QString targetFolder,
                                                       std::stop_token stop = {}) = 0;
    // To the trash unless `permanent`; "trash_unavailable" when the side has none for this entry.
    virtual QCoro::Task<FileOperationResult> DeleteAsync(QString path, bool permanent,
                                                         std::stop_token stop = {}) = 0;
};

} // namespace Tarnivex::Files
