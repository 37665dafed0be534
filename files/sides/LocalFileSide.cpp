/*
 * Carries out listings, walks and changes on this computer's disk. The async methods hand copies
 * of their arguments to the thread pool, where static functions do the blocking work. Helpers
 * throw small private types for a refused name, a taken name or a system error, and these become
 * failed results before they reach the caller. Renames and moves share one routine, which tries an
 * atomic rename that never replaces, then a substitute for file systems without it, and a copy
 * followed by removal of the source when the two paths lie on different file systems.
 */
#include "LocalFileSide.h"

#include "core/AsyncPromise.h"
#include "core/OperationCanceledException.h"
#include "core/Trace.h"
#include "localization/CurrentLanguage.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tarnivex::Files {

namespace {

using Contracts::DateTimeOffset;

// A name refused by CheckName: the whole operation fails with "file_name_invalid".
struct InvalidName {};

// The target name exists: moves and copies never replace.
struct NameTaken {};

// A platform failure with the system's message.
struct SystemFailure {
    QString message;
};

// Paths go to the system calls as bytes in the encoding Qt uses for file names, the same one
// ReadNames decodes with.
QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

QString SystemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Stops at one character so that the root survives: "/home/a//" gives "/home/a" and "///" gives
// "/".
QString WithoutTrailingSlashes(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/') {
        --end;
    }
    return path.left(end);
}

// Adds a slash only when the folder lacks one, so "/" and "a" give "/a" and not "//a".
QString Join(const QString& folder, const QString& name)
{
    if (folder.endsWith(u'/')) {
        return folder + name;
    }
    return folder + u'/' + name;
}

// The name after the last slash: "/home/a/" gives "a", a bare "a" stays itself, and the root gives
// an empty string.
QString LastPart(const QString& path)
{
    const QString rest = WithoutTrailingSlashes(path);
    const qsizetype slash = rest.lastIndexOf(u'/');
    return slash < 0 ? rest : rest.mid(slash + 1);
}

// "/home/a" gives "/home", "/a" gives "/", and a name without a slash gives an empty string, since
// nothing tells its folder.
QString FolderOf(const QString& path)
{
    const QString rest = WithoutTrailingSlashes(path);
    const qsizetype slash = rest.lastIndexOf(u'/');
    if (slash < 0) {
        return QString();
    }
    return slash == 0 ? QStringLiteral("/") : rest.left(slash);
}

// A tick is 100 nanoseconds, so the nanosecond part is divided by 100: half a second, 500,000,000,
// adds 5,000,000 ticks. A time outside the range the type can hold is clamped to the nearer end.
DateTimeOffset ModifiedOf(const struct stat& info)
{
    const std::int64_t ticks =
        DateTimeOffset::UnixEpochTicks +
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * DateTimeOffset::TicksPerSecond +
        static_cast<std::int64_t>(info.st_mtim.tv_nsec) / 100;
    return DateTimeOffset::FromUtcTicks(std::clamp<std::int64_t>(ticks, 0, DateTimeOffset::MaxTicks));
}

// Looks at the name itself, so a dangling link counts as existing: its name is taken even though
// it leads nowhere.
bool Exists(const QString& path, struct stat* info = nullptr)
{
    struct stat local {};
    return ::lstat(Native(path).constData(), info ? info : &local) == 0;
}

// Follows links, so a link to a folder counts; IsRealFolder does not follow them, for callers that
// must tell the two apart.
bool IsFolderPath(const QString& path)
{
    struct stat info {};
    return ::stat(Native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRealFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(Native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One entry as a listing shows it: a link is shown as what it points to, a dangling one as an empty file.
// False when the entry cannot be looked at (it went, or this user may not).
bool MakeEntry(const QString& name, const QString& path, FolderEntry& entry)
{
    struct stat info {};
    // The link itself is looked at first, which tells an entry that is gone from one whose target
    // is gone.
    if (::lstat(Native(path).constData(), &info) != 0) {
        return false;
    }
    bool dangling = false;
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        if (::stat(Native(path).constData(), &target) == 0) {
            // From here on the type, size and time are those of the target; a dangling link keeps
            // its own time.
            info = target;
        } else {
            dangling = true;
        }
    }
    entry.Name = name;
    entry.Path = path;
    // Whatever is not a folder counts as a file, devices and pipes included.
    entry.IsFile = dangling || !S_ISDIR(info.st_mode);
    entry.Size = entry.IsFile && !dangling ? static_cast<qint64>(info.st_size) : 0;
    entry.Modified = ModifiedOf(info);
    return true;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in a folder, "." and ".." left out; false with errno set when it cannot be read.
bool ReadNames(const QString& folder, std::vector<QString>& names)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(Native(folder).constData()));
    if (!dir) {
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (item == nullptr) {
            return errno == 0;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) {
            continue;
        }
        names.push_back(QFile::decodeName(item->d_name));
    }
}

// Runs blocking work on the global thread pool and gives its value, or its exception, to the
// awaiting coroutine. The stop is looked at once, before the work starts; work that should stop
// midway must check the token itself, as Walk does.
template <typename T> QCoro::Task<T> OnWorker(std::function<T()> work, std::stop_token stop = {})
{
    if (stop.stop_requested()) {
        throw Core::OperationCanceledException();
    }
    Core::AsyncPromise<T> promise;
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        // An exception must not leave a pool thread, where no caller could catch it, so it is
        // carried over to the waiting side.
        try {
            promise.SetValue(work());
        } catch (...) {
            promise.SetError(std::current_exception());
        }
    });
    co_return co_await promise.WaitAsync();
}

// Runs an operation, turning a refused name and a platform failure into failed results.
FileOperationResult Run(const std::function<FileOperationResult()>& work)
{
    // NameTaken is not handled here: MoveAcrossFileSystems turns it into a result before it gets
    // this far.
    try {
        return work();
    } catch (const InvalidName&) {
        return FileOperationResult::Failed(LocalFileSide::NameInvalid());
    } catch (const SystemFailure& failure) {
        return FileOperationResult::Failed(LocalFileSide::OperationFailed(failure.message));
    } catch (const std::filesystem::filesystem_error& error) {
        return FileOperationResult::Failed(
            LocalFileSide::OperationFailed(QString::fromLocal8Bit(error.code().message().c_str())));
    }
}

// Callers must use the returned name, since it is trimmed and may differ from the one given.
QString ValidName(const QString& name)
{
    auto checked = LocalFileSide::CheckName(name);
    if (!checked) {
        throw InvalidName{};
    }
    return *checked;
}

void Sync(int fd)
{
    if (::fsync(fd) != 0) {
        throw SystemFailure{SystemMessage(errno)};
    }
}

// Copies one regular file into `target`, never replacing what is there: the bytes go to a hidden file
// beside it, are synced, and are linked under the target name, which fails when that name is taken.
void CopyFileNoReplace(const QString& source, const QString& target, mode_t mode)
{
    const int in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        throw SystemFailure{SystemMessage(errno)};
    }
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    // The temporary file lies in the target's folder because a hard link cannot cross file
    // systems. mkostemp replaces the six X in place and creates the file with access for its owner
    // alone.
    QByteArray temporary = Native(Join(FolderOf(target), QStringLiteral(".kestova-move-XXXXXX")));
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        throw SystemFailure{SystemMessage(errno)};
    }
    // Runs on success too: once linked, the file lives on under the target name, and only its
    // temporary name goes.
    const auto cleanUp = qScopeGuard([&] {
        ::close(out);
        ::unlink(temporary.constData());
    });
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the call before any byte was read, so the same read is tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            throw SystemFailure{SystemMessage(errno)};
        }
        if (got == 0) {
            break;
        }
        // write may take less than asked: if 400,000 of 1,048,576 bytes go out, the next round
        // starts at 400,000 with 648,576 left.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer.data() + written, static_cast<size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw SystemFailure{SystemMessage(errno)};
            }
            written += put;
        }
    }
    ::fchmod(out, mode & 07777);
    // Comes before the link, so that the target name never appears on contents whose sync has
    // failed or is still to come.
    Sync(out);
    if (::link(temporary.constData(), Native(target).constData()) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw NameTaken{};
        }
        throw SystemFailure{SystemMessage(error)};
    }
}

// Copies a tree entry by entry (links as links); the first target is made without replacing anything.
void CopyTree(const QString& source, const QString& target)
{
    struct stat info {};
    // lstat, so that a link is copied as a link and never followed out of the tree.
    if (::lstat(Native(source).constData(), &info) != 0) {
        throw SystemFailure{SystemMessage(errno)};
    }
    if (S_ISLNK(info.st_mode)) {
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(Native(source).constData(), link.data(), link.size());
        if (length < 0) {
            throw SystemFailure{SystemMessage(errno)};
        }
        // readlink adds no terminator; cutting the array to the length makes it a proper C string.
        link.truncate(length);
        if (::symlink(link.constData(), Native(target).constData()) != 0) {
            if (errno == EEXIST) {
                throw NameTaken{};
            }
            throw SystemFailure{SystemMessage(errno)};
        }
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        // The folder takes its own mode only once its contents are written: a read-only one could not
        // take them.
        if (::mkdir(Native(target).constData(), 0700) != 0) {
            if (errno == EEXIST) {
                throw NameTaken{};
            }
            throw SystemFailure{SystemMessage(errno)};
        }
        std::vector<QString> names;
        if (!ReadNames(source, names)) {
            throw SystemFailure{SystemMessage(errno)};
        }
        for (const QString& name : names) {
            CopyTree(Join(source, name), Join(target, name));
        }
        // The folder is opened while it still has mode 0700, since its own mode might not allow
        // reading. One that cannot be opened is left unsynced, but a sync that fails ends the
        // copy.
        const int fd = ::open(Native(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            const auto closeFd = qScopeGuard([fd] { ::close(fd); });
            Sync(fd);
        }
        // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
        // sticky bits: 040755 becomes 0755.
        if (::chmod(Native(target).constData(), info.st_mode & 07777) != 0) {
            throw SystemFailure{SystemMessage(errno)};
        }
        return;
    }
    if (S_ISREG(info.st_mode)) {
        CopyFileNoReplace(source, target, info.st_mode);
        return;
    }
    // Sockets, pipes and devices are not copied: a single one in the tree fails the whole move,
    // and MoveAcrossFileSystems removes what was copied.
    throw SystemFailure{SystemMessage(EOPNOTSUPP)};
}

// A move on a file system without RENAME_NOREPLACE (NFS, many FUSE ones), which still never replaces: a
// file is linked under the new name, which fails when that is taken, then unlinked under the old one; a
// folder, which cannot be linked, first takes the name as an empty folder of ours, the one thing a plain
// rename may then replace. 0, or the errno of the failure with nothing changed.
int MoveWithoutReplacing(const QByteArray& from, const QByteArray& to, bool folder)
{
    // Between the two calls both names lead to the same file, so it is at no moment without a
    // name.
    if (!folder) {
        if (::link(from.constData(), to.constData()) != 0) {
            return errno;
        }
        if (::unlink(from.constData()) != 0) {
            // Saved first, because removing the new name may change errno.
            const int error = errno;
            ::unlink(to.constData());
            return error;
        }
        return 0;
    }
    if (::mkdir(to.constData(), 0700) != 0) {
        return errno;
    }
    // rename accepts an existing target folder only while it is empty. If something was put into
    // it meanwhile, this call fails, and so does the rmdir below, which leaves those contents
    // alone.
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::rmdir(to.constData());
        return error;
    }
    return 0;
}

// Makes a new name in the folder durable as a best effort: a failure to open or sync the folder is
// ignored.
void SyncFolderOf(const QString& path)
{
    const int fd = ::open(Native(FolderOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Returns 0, or another value with errno set, like the call it wraps. MoveTo reaches renameat2
// only through this pointer, so assigning another function changes how moves and renames take a
// new name.
int (*LocalFileSide::RenameNoReplace)(const char* from, const char* to) = [](const char* from,
                                                                             const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
};

CodedText LocalFileSide::Unreadable()
{
    return CodedText(QStringLiteral("folder_unreadable"), QStringLiteral("Dossier illisible."));
}

CodedText LocalFileSide::TooLarge()
{
    return CodedText(
        QStringLiteral("folder_too_large"),
        QStringLiteral("Ce dossier contient trop d'éléments pour être copié en une fois (plus de {0})."),
        QStringList{QString::number(MaxWalkEntries)});
}

CodedText LocalFileSide::NameInvalid()
{
    return CodedText(
        QStringLiteral("file_name_invalid"),
        QStringLiteral("Nom refusé : il ne peut contenir ni « / » ni « \\ », ni être « . » ou « .. »."));
}

CodedText LocalFileSide::Taken()
{
    return CodedText(QStringLiteral("file_name_taken"),
                     QStringLiteral("Un élément de ce nom existe déjà dans ce dossier."));
}

CodedText LocalFileSide::NotChangeable()
{
    return CodedText(
        QStringLiteral("entry_not_changeable"),
        QStringLiteral(
            "Cet élément ne peut pas être modifié (il n'existe plus, ou il est caché ou protégé)."));
}

// The message fills the placeholder {0} of the text.
CodedText LocalFileSide::OperationFailed(const QString& message)
{
    return CodedText(QStringLiteral("file_operation_failed"), QStringLiteral("Opération impossible ({0})."),
                     QStringList{message});
}

CodedText LocalFileSide::MoveIntoItself()
{
    return CodedText(QStringLiteral("move_into_itself"),
                     QStringLiteral("Un dossier ne peut pas être déplacé dans lui-même."));
}

CodedText LocalFileSide::TrashUnavailable()
{
    return CodedText(
        QStringLiteral("trash_unavailable"),
        QStringLiteral(
            "La Corbeille ne peut pas recevoir cet élément : il peut être supprimé définitivement."));
}

// Surrounding spaces are removed before the checks, so " notes " becomes "notes" and " .. " is
// refused. The backslash is refused as well, although Linux allows it in names.
std::optional<QString> LocalFileSide::CheckName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral(".") || trimmed == QStringLiteral("..") ||
        trimmed.contains(u'/') || trimmed.contains(u'\\') || trimmed.contains(QChar(u'\0'))) {
        return std::nullopt;
    }
    return trimmed;
}

// Collects the places a user starts from: the personal folders first, then the mounted drives. The
// listing has no folder of its own, as these places share no parent.
FolderListing LocalFileSide::Roots()
{
    QList<FolderEntry> roots;
    // Skips paths that are not folders and paths already listed, as when the desktop folder is set
    // to the home folder itself.
    const auto add = [&roots](const QString& path, const QString& label) {
        if (path.isEmpty() || !IsFolderPath(path)) {
            return;
        }
        for (const FolderEntry& root : roots) {
            if (root.Path == path) {
                return;
            }
        }
        roots.append(FolderEntry{label, path, false, 0, std::nullopt});
    };
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    for (const QString& path : {home, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
        add(path, LastPart(path));
    }
    if (!home.isEmpty()) {
        add(Join(home, QStringLiteral("Downloads")), QStringLiteral("Downloads"));
    }
    for (const QStorageInfo& drive : QStorageInfo::mountedVolumes()) {
        const QString root = drive.rootPath();
        const QByteArray type = drive.fileSystemType();
        if (root.isEmpty() || !IsFolderPath(root) || type == "tmpfs" || type == "ramfs") {
            continue;
        }
        // Apart from the root, only volumes mounted where drives usually appear are shown; a
        // system mount such as /boot is left out.
        if (root != QStringLiteral("/") && !root.startsWith(QStringLiteral("/media/")) &&
            !root.startsWith(QStringLiteral("/mnt/")) && !root.startsWith(QStringLiteral("/Volumes/"))) {
            continue;
        }
        roots.append(FolderEntry{root, root, false, 0, std::nullopt});
    }
    return FolderListing{std::nullopt, roots, std::nullopt, std::nullopt};
}

// Lists one folder with its links resolved, unlike Walk. Folders come first, then files, each
// group sorted by name under the rules of the format locale and without regard to case.
FolderListing LocalFileSide::List(const QString& path)
{
    std::vector<QString> names;
    if (path.isEmpty() || !ReadNames(path, names)) {
        return FolderListing{path, {}, Unreadable(), std::nullopt};
    }
    QList<FolderEntry> folders;
    QList<FolderEntry> files;
    for (const QString& name : names) {
        FolderEntry entry;
        if (!MakeEntry(name, Join(path, name), entry)) {
            // An entry gone since the folder was read is not listed. Names that cannot be looked at (a
            // folder that can be read but not searched) are no listing either, not an empty folder.
            if (errno == ENOENT) {
                continue;
            }
            return FolderListing{path, {}, Unreadable(), std::nullopt};
        }
        (entry.IsFile ? files : folders).append(std::move(entry));
    }
    QCollator collator(Localization::CurrentLanguage::FormatLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto byName = [&collator](const FolderEntry& a, const FolderEntry& b) {
        return collator.compare(a.Name, b.Name) < 0;
    };
    // Names that compare as equal, such as "A" and "a", keep the order in which they were read.
    std::stable_sort(folders.begin(), folders.end(), byName);
    std::stable_sort(files.begin(), files.end(), byName);
    folders.append(files);
    return FolderListing{path, folders, std::nullopt, std::nullopt};
}

// Visits folders with an explicit stack instead of recursion. A folder's entries are all added
// before its subfolders are opened: with folders a and b holding x and y, the result is a, b, a/x,
// b/y.
FolderListing LocalFileSide::Walk(const QString& folder, std::stop_token stop)
{
    const QString base =
        WithoutTrailingSlashes(folder) == QStringLiteral("/") ? QString() : WithoutTrailingSlashes(folder);
    struct Pending {
        QString path;
        QString relative;
    };
    std::vector<Pending> stack{{base.isEmpty() ? QStringLiteral("/") : base, QString()}};
    QList<FolderEntry> entries;
    while (!stack.empty()) {
        // Checked once per folder, so a stop takes effect after the current folder has been gone
        // through.
        if (stop.stop_requested()) {
            throw Core::OperationCanceledException();
        }
        const Pending current = std::move(stack.back());
        stack.pop_back();
        std::vector<QString> names;
        // A folder that cannot be read fails the whole walk (a copy of it would silently miss its part), and
        // the listing names it; one deleted since its folder was read is passed over.
        const QString failed = current.relative.isEmpty() ? folder : current.path;
        if (!ReadNames(current.path, names)) {
            // An empty relative path marks the starting folder; if that one is gone, the walk
            // fails instead of passing over it.
            if (errno == ENOENT && !current.relative.isEmpty()) {
                Core::Trace(QStringLiteral("Dossier disparu pendant le parcours : ") + current.path);
                continue;
            }
            return FolderListing{failed, {}, Unreadable(), std::nullopt};
        }
        std::vector<Pending> subfolders;
        for (const QString& name : names) {
            const QString path = current.path == QStringLiteral("/") ? u'/' + name : Join(current.path, name);
            const QString relative = current.relative.isEmpty() ? name : current.relative + u'/' + name;
            struct stat info {};
            if (::lstat(Native(path).constData(), &info) != 0) {
                if (errno == ENOENT) {
                    Core::Trace(QStringLiteral("Élément disparu pendant le parcours : ") + path);
                    continue;
                }
                return FolderListing{failed, {}, Unreadable(), std::nullopt};
            }
            // Leaving links out also keeps the walk from circling through one that points back up
            // the tree.
            if (S_ISLNK(info.st_mode)) {
                Core::Trace(QStringLiteral("Lien ignoré par la copie : ") + path);
                continue;
            }
            const bool isFolder = S_ISDIR(info.st_mode);
            entries.append(FolderEntry{relative, path, !isFolder,
                                       isFolder ? 0 : static_cast<qint64>(info.st_size),
                                       isFolder ? std::nullopt : std::optional(ModifiedOf(info))});
            // Exactly MaxWalkEntries entries still pass; one more drops everything collected.
            if (entries.size() > MaxWalkEntries) {
                return FolderListing{folder, {}, TooLarge(), std::nullopt};
            }
            if (isFolder) {
                subfolders.push_back(Pending{path, relative});
            }
        }
        // Pushed in reverse so that the stack gives them back in the order read: for a then b, b
        // is pushed first and a is popped first.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
            stack.push_back(std::move(*it));
        }
    }
    return FolderListing{base.isEmpty() ? QStringLiteral("/") : base, entries, std::nullopt, std::nullopt};
}

std::optional<FolderEntry> LocalFileSide::EntryOf(const QString& path)
{
    FolderEntry entry;
    if (!MakeEntry(LastPart(path), path, entry)) {
        return std::nullopt;
    }
    // Folders are given as Walk gives them, with size 0 and no time, whereas MakeEntry fills in a
    // time.
    if (!entry.IsFile) {
        entry.Size = 0;
        entry.Modified.reset();
    }
    return entry;
}

FileOperationResult LocalFileSide::CreateFolder(const QString& parent, const QString& name)
{
    return Run([&] {
        const QString target = Join(parent, ValidName(name));
        // Checked first because create_directories treats an existing folder as success. That call
        // also creates any parents that are missing.
        if (Exists(target)) {
            return FileOperationResult::Failed(Taken());
        }
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(Native(target).toStdString()), error);
        if (error) {
            throw SystemFailure{QString::fromLocal8Bit(error.message().c_str())};
        }
        return FileOperationResult{target, std::nullopt};
    });
}

// With "/home/a/" and the new name "b", the source becomes "/home/a" and the target "/home/b".
// Since a valid name holds no slash, the entry stays in its folder.
FileOperationResult LocalFileSide::Rename(const QString& path, const QString& newName)
{
    return Run([&] {
        const QString name = ValidName(newName);
        const QString source = WithoutTrailingSlashes(path);
        return MoveTo(source, Join(FolderOf(source), name));
    });
}

FileOperationResult LocalFileSide::Move(const QString& path, const QString& targetFolder)
{
    return Run([&] {
        const QString source = WithoutTrailingSlashes(path);
        const QString destination = WithoutTrailingSlashes(targetFolder);
        // The added slash keeps siblings apart: moving "/a/b" into "/a/b/c" is refused, into
        // "/a/bc" it is not. A link to a folder is exempt, as moving the link does not move the
        // folder.
        if (IsRealFolder(source) &&
            (destination == source ||
             destination.startsWith(source == QStringLiteral("/") ? source : source + u'/'))) {
            return FileOperationResult::Failed(MoveIntoItself());
        }
        return MoveTo(source, Join(destination, LastPart(source)));
    });
}

// Expects both paths without trailing slashes, with the final name already in the target. Errors
// that have no text of their own are thrown as SystemFailure, so this must be called from inside
// Run.
FileOperationResult LocalFileSide::MoveTo(const QString& source, const QString& target)
{
    struct stat targetInfo {};
    struct stat sourceInfo {};
    const bool sourceExists = Exists(source, &sourceInfo);
    bool sameEntry = false;
    if (Exists(target, &targetInfo)) {
        // Only a change of letter case may meet an existing name, and only when that name is the source
        // itself (a file system that ignores case); two entries that differ in case stay two entries.
        sameEntry =
            sourceExists && sourceInfo.st_dev == targetInfo.st_dev && sourceInfo.st_ino == targetInfo.st_ino;
        if (source.compare(target, Qt::CaseInsensitive) != 0 || !sameEntry) {
            return FileOperationResult::Failed(Taken());
        }
    }
    if (!sourceExists) {
        return FileOperationResult::Failed(NotChangeable());
    }
    // A move into the folder the entry is already in, or a rename to the same name, succeeds with
    // nothing to do.
    if (source == target) {
        return FileOperationResult{target, std::nullopt};
    }
    const QByteArray from = Native(source);
    const QByteArray to = Native(target);
    int error = 0;
    // A change of case on the same entry needs the plain rename, because the other one would see
    // the entry's own name as taken.
    if (sameEntry ? ::rename(from.constData(), to.constData()) != 0
                  : RenameNoReplace(from.constData(), to.constData()) != 0) {
        error = errno;
        // These errors can mean that the file system does not support the flag, so the substitute
        // is tried. Its outcome replaces the error and may itself be EXDEV, which the checks below
        // then handle.
        if (!sameEntry && (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)) {
            error = MoveWithoutReplacing(from, to, S_ISDIR(sourceInfo.st_mode));
        }
    }
    if (error != 0) {
        // The name was free when checked above and has been taken since.
        if (error == EEXIST) {
            return FileOperationResult::Failed(Taken());
        }
        if (error == EXDEV) {
            return MoveAcrossFileSystems(source, target);
        }
        // Something on the source path went away after the check, or the target folder does not
        // exist.
        if (error == ENOENT) {
            return FileOperationResult::Failed(NotChangeable());
        }
        throw SystemFailure{SystemMessage(error)};
    }
    return FileOperationResult{target, std::nullopt};
}

// Copies everything before it removes anything: the source stays untouched until the copy is
// complete and a sync of the folder that holds it has been tried.
FileOperationResult LocalFileSide::MoveAcrossFileSystems(const QString& source, const QString& target)
{
    try {
        CopyTree(source, target);
    } catch (const NameTaken&) {
        // The target name was taken while the copy ran (only the first entry can meet that): nothing of
        // the copy is left, and the taken name is not ours to remove.
        return FileOperationResult::Failed(Taken());
    } catch (const SystemFailure&) {
        // The partial copy is removed, and a failure to do so is ignored so that the error
        // reported is the one that ended the copy.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(Native(target).toStdString()), ignored);
        throw;
    }
    SyncFolderOf(target);
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(Native(source).toStdString()), error);
    if (error) {
        throw SystemFailure{QString::fromLocal8Bit(error.message().c_str())};
    }
    return FileOperationResult{target, std::nullopt};
}

// A delete that is not permanent is answered at once, before the disk is touched; the text of that
// answer points to the permanent one.
FileOperationResult LocalFileSide::Delete(const QString& path, bool permanent)
{
    if (!permanent) {
        return FileOperationResult::Failed(TrashUnavailable());
    }
    return Run([&] {
        const std::filesystem::path target(Native(path).toStdString());
        std::error_code error;
        // Looks at a link and not at its target, so deleting a link leaves what it points to in
        // place.
        const auto status = std::filesystem::symlink_status(target, error);
        if (error || !std::filesystem::exists(status)) {
            return FileOperationResult::Failed(NotChangeable());
        }
        if (std::filesystem::is_directory(status)) {
            std::filesystem::remove_all(target, error);
        } else {
            std::filesystem::remove(target, error);
        }
        if (error) {
            throw SystemFailure{QString::fromLocal8Bit(error.message().c_str())};
        }
        return FileOperationResult{path, std::nullopt};
    });
}

// True also when the path is not a folder or still has contents, as there is then nothing to
// remove. False means that a system error was put into the message.
bool LocalFileSide::RemoveEmptyFolder(const QString& path, QString& message)
{
    if (!IsRealFolder(path)) {
        return true;
    }
    if (::rmdir(Native(path).constData()) != 0) {
        const int error = errno;
        // POSIX lets a system use either code for a folder that is not empty.
        if (error == ENOTEMPTY || error == EEXIST) {
            return true;
        }
        message = SystemMessage(error);
        return false;
    }
    return true;
}

// Splits the paths into entries that can be copied and paths that are skipped. The checks follow
// links, so a link to a file or folder is taken as what it points to, while pipes, devices and
// missing paths are skipped.
QCoro::Task<LocalFileSide::PathEntries> LocalFileSide::EntriesOfAsync(QStringList paths)
{
    co_return co_await OnWorker<PathEntries>([paths] {
        PathEntries found;
        for (const QString& path : paths) {
            // A listing shows a dangling link as an empty file; there is nothing to copy behind it.
            std::optional<FolderEntry> entry =
                IsFolderPath(path) || QFileInfo(path).isFile() ? EntryOf(path) : std::nullopt;
            if (!entry) {
                found.Skipped.append(path);
                continue;
            }
            // A file's path is made absolute, while a folder's stays as it was given.
            entry->Path = entry->IsFile ? QFileInfo(path).absoluteFilePath() : path;
            found.Entries.append(std::move(*entry));
        }
        return found;
    });
}

// Gives nothing on success and the system's message on failure.
QCoro::Task<std::optional<QString>> LocalFileSide::RemoveEmptyFolderAsync(QString path)
{
    co_return co_await OnWorker<std::optional<QString>>([path]() -> std::optional<QString> {
        QString message;
        if (RemoveEmptyFolder(path, message)) {
            return std::nullopt;
        }
        return message;
    });
}

QCoro::Task<FolderListing> LocalFileSide::ListAsync(std::optional<QString> folder, std::stop_token stop)
{
    co_return co_await OnWorker<FolderListing>([folder] { return folder ? List(*folder) : Roots(); }, stop);
}

QCoro::Task<FolderListing> LocalFileSide::WalkAsync(QString folder, std::stop_token stop)
{
    // The stop is passed twice: OnWorker checks it before the start, and Walk while it runs.
    co_return co_await OnWorker<FolderListing>([folder, stop] { return Walk(folder, stop); }, stop);
}

QCoro::Task<FileOperationResult> LocalFileSide::CreateFolderAsync(QString parent, QString name,
                                                                  std::stop_token)
{
    // The stop is not handed on by this or the other changes, so a change once started runs to its
    // end.
    co_return co_await OnWorker<FileOperationResult>([parent, name] { return CreateFolder(parent, name); });
}

QCoro::Task<FileOperationResult> LocalFileSide::RenameAsync(QString path, QString newName, std::stop_token)
{
    co_return co_await OnWorker<FileOperationResult>([path, newName] { return Rename(path, newName); });
}

QCoro::Task<FileOperationResult> LocalFileSide::MoveAsync(QString path, QString targetFolder, std::stop_token)
{
    co_return co_await OnWorker<FileOperationResult>(
        [path, targetFolder] { return Move(path, targetFolder); });
}

QCoro::Task<FileOperationResult> LocalFileSide::DeleteAsync(QString path, bool permanent, std::stop_token)
{
    co_return co_await OnWorker<FileOperationResult>([path, permanent] { return Delete(path, permanent); });
}

} // namespace Tarnivex::Files
