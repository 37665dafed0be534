#pragma once

#include "IFileSide.h"

#include "localization/CodedText.h"

#include <functional>

namespace Tarnivex::Files {

using Localization::CodedText;

// This computer's side of the file commander, on the local file system. Every call stands alone and runs
// its file-system work on a worker thread; nothing here follows a link when it deletes, and nothing
// replaces an existing entry when it moves or renames.
class LocalFileSide final : public IFileSide {
public:
    // A walk holds at most this many entries.
    static constexpr qsizetype MaxWalkEntries = 50'000;

    QCoro::Task<FolderListing> ListAsync(std::optional<QString> folder, std::stop_token stop = {}) override;
    QCoro::Task<FolderListing> WalkAsync(QString folder, std::stop_token stop = {}) override;
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString parent, QString name,
                                                       std::stop_token stop = {}) override;
    QCoro::Task<FileOperationResult> RenameAsync(QString path, QString newName,
                                                 std::stop_token stop = {}) override;
    QCoro::Task<FileOperationResult> MoveAsync(QString path, QString targetFolder,
                                               std::stop_token stop = {}) override;
    // This side has no trash: without `permanent` nothing is deleted and the answer is "trash_unavailable".
    QCoro::Task<FileOperationResult> DeleteAsync(QString path, bool permanent,
                                                 std::stop_token stop = {}) override;

    // The blocking steps, on the caller's thread.
    static FolderListing Roots();
    static FolderListing List(const QString& path);
    static FolderListing Walk(const QString& folder, std::stop_token stop);
    static FileOperationResult CreateFolder(const QString& parent, const QString& name);
    static FileOperationResult Rename(const QString& path, const QString& newName);
    static FileOperationResult Move(const QString& path, const QString& targetFolder);
    static FileOperationResult Delete(const QString& path, bool permanent);
    // The trimmed name, or none when it is empty, "." or "..", or holds "/", a backslash or NUL.
    static std::optional<QString> CheckName(const QString& name);
    // The entry of one file or folder, by the listing's rules; none when it does not exist.
    static std::optional<FolderEntry> EntryOf(const QString& path);
    // Removes `path` when it is a folder with no entry at all; false with the system's message otherwise.
    static bool RemoveEmptyFolder(const QString& path, QString& message);
    // The entries of existing files and folders, named by their paths, in order; anything else (a path that
    // names nothing, or a link that leads nowhere) is left out and its path is in `Skipped`.
    struct PathEntries {
        QList<FolderEntry> Entries;
        QStringList Skipped;
    };
    // On a worker thread.
    static QCoro::Task<PathEntries> EntriesOfAsync(QStringList paths);
    // RemoveEmptyFolder on a worker thread: the system's message when it failed.
    static QCoro::Task<std::optional<QString>> RemoveEmptyFolderAsync(QString path);

    // The system's rename that never replaces (renameat2 with RENAME_NOREPLACE): 0, or -1 with errno set.
    // A test puts a file system that refuses the flag in its place.
    static int (*RenameNoReplace)(const char* from, const char* to);

    static CodedText Unreadable();
    static CodedText TooLarge();
    static CodedText NameInvalid();
    static CodedText Taken();
    static CodedText NotChangeable();
    static CodedText OperationFailed(const QString& message);
    static CodedText MoveIntoItself();
    static CodedText TrashUnavailable();

private:
    static FileOperationResult MoveTo(const QString& source, const QString& target);
    static FileOperationResult MoveAcrossFileSystems(const QString& source, const QString& target);
};

} // namespace Tarnivex::Files
