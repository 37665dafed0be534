/*
 * Plays both ends of a file link inside one process, with a real folder on disk behind the peer
 * end. A send on one channel calls straight into the engine at the other end, on the sender's
 * thread. Requests that reach the peer engine come back out through the handlers the served folder
 * installs, which check the path before touching the disk and answer refusals as coded results.
 * Closing the channels and then the engines simulates a lost connection, at once or at a chosen
 * data frame. The helpers at the end produce and read back repeatable file contents.
 */
#include "ServedLink.h"

#include "EventLoop.h"
#include "contracts/DateTimeOffset.h"
#include "core/PostToMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

namespace Kestova::Testing::Files {

using Tarnivex::Localization::CodedText;
using Tarnivex::Transport::Files::FileControl;
using Tarnivex::Transport::Files::FileOperationResult;
using Tarnivex::Transport::Files::FileTransfer;
using Tarnivex::Transport::Files::FileTransferEngine;
using Tarnivex::Transport::Files::FolderEntry;
using Tarnivex::Transport::Files::FolderListing;

bool PipeChannel::TrySend(const QByteArray& message)
{
    if (!open.load()) {
        return false;
    }
    if (!message.isEmpty() && message[0] == 0x02) {
        // fetch_add returns the old value, so the first data frame is number 1.
        const int n = dataFrames.fetch_add(1) + 1;
        if (onData) {
            onData(n);
        }
        // The hook may have closed the channel. That frame is counted but not delivered: a cut at
        // frame 3 lets only frames 1 and 2 through.
        if (!open.load()) {
            return false;
        }
    }
    // The engine is pinned under the lock but called after its release, so handling that sends on
    // this channel again cannot deadlock on the non-recursive mutex.
    std::shared_ptr<FileTransferEngine> peer;
    {
        std::lock_guard guard(lock_);
        peer = peer_.lock();
    }
    if (peer) {
        peer->OnMessage(message);
    }
    // An engine that is gone or not yet connected still counts as a successful send; the message
    // is dropped.
    return true;
}

void PipeChannel::Connect(std::weak_ptr<FileTransferEngine> engine)
{
    std::lock_guard guard(lock_);
    peer_ = std::move(engine);
}

namespace {

CodedText Refused(const QString& code)
{
    return CodedText(code, QStringLiteral("Refusé par le poste servi."));
}

// The name is passed separately because a walk needs a relative path there, not the bare file
// name. Folders get size 0 and no modification time.
FolderEntry EntryOf(const QFileInfo& info, const QString& name)
{
    FolderEntry entry;
    entry.Name = name;
    entry.Path = info.filePath();
    entry.IsFile = !info.isDir();
    entry.Size = entry.IsFile ? info.size() : 0;
    if (entry.IsFile) {
        entry.Modified = Tarnivex::Contracts::DateTimeOffset::FromQDateTime(info.lastModified().toUTC());
    }
    return entry;
}

QFileInfoList Sorted(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
}

} // namespace

// The trash path is built from root_, not from the moved-from parameter, which relies on root_
// being declared first.
ServedFolder::ServedFolder(QString root) : root_(std::move(root)), trash_(root_ + QStringLiteral("-trash"))
{
    QDir().mkpath(root_);
    QDir().mkpath(trash_);
}

// Cleaning resolves ".." before the comparison, so "/t/served/../x" becomes "/t/x" and is refused.
// The added slash keeps the sibling "/t/served-trash" out. The root must itself be in clean form,
// without a trailing slash.
bool ServedFolder::Inside(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    return clean == root_ || clean.startsWith(root_ + QLatin1Char('/'));
}

FolderListing ServedFolder::List(const std::optional<QString>& folder) const
{
    // No folder means the caller wants the starting points, and the served root is the single one.
    if (!folder) {
        return FolderListing{std::nullopt,
                             {FolderEntry{QStringLiteral("served"), root_, false, 0, std::nullopt}},
                             std::nullopt,
                             std::nullopt};
    }
    if (!Inside(*folder) || !QFileInfo(*folder).isDir()) {
        return FolderListing{folder, {}, Refused(QStringLiteral("folder_unreadable")), std::nullopt};
    }
    QList<FolderEntry> entries;
    for (const QFileInfo& info : Sorted(*folder)) {
        entries.append(EntryOf(info, info.fileName()));
    }
    return FolderListing{folder, entries, std::nullopt, std::nullopt};
}

// Lists a folder completely before descending, with names relative to the walked folder: folder
// "a" holding "b.txt", beside "c.txt", gives "a", "c.txt", "a/b.txt". A parent therefore precedes
// its contents.
FolderListing ServedFolder::Walk(const QString& folder) const
{
    if (!Inside(folder) || !QFileInfo(folder).isDir()) {
        return FolderListing{folder, {}, Refused(QStringLiteral("folder_unreadable")), std::nullopt};
    }
    QList<FolderEntry> entries;
    std::function<void(const QString&, const QString&)> visit = [&](const QString& path,
                                                                    const QString& prefix) {
        QStringList subfolders;
        for (const QFileInfo& info : Sorted(path)) {
            const QString name =
                prefix.isEmpty() ? info.fileName() : prefix + QLatin1Char('/') + info.fileName();
            entries.append(EntryOf(info, name));
            if (info.isDir()) {
                subfolders.append(name);
            }
        }
        for (const QString& sub : subfolders) {
            // The path starts from the walked folder because sub already carries the whole
            // relative name; starting from path would repeat the parent segments.
            visit(folder + QLatin1Char('/') + sub, sub);
        }
    };
    visit(folder, QString());
    return FolderListing{folder, entries, std::nullopt, std::nullopt};
}

FileOperationResult ServedFolder::Apply(const FileControl& c)
{
    // Takes the lock itself, so it must be called without holding it.
    const auto done = [this](const QString& line, const QString& path) {
        std::lock_guard guard(lock_);
        applied_.append(line);
        return FileOperationResult{path, std::nullopt};
    };
    // A missing path becomes empty, which Inside refuses, so everything except mkdir needs one.
    const QString path = c.Path.value_or(QString());
    if (c.Type == QStringLiteral("mkdir")) {
        const QString target = c.Folder.value_or(QString()) + QLatin1Char('/') + c.Name.value_or(QString());
        if (!Inside(target) || QFileInfo::exists(target)) {
            return FileOperationResult::Failed(Refused(QStringLiteral("file_name_taken")));
        }
        QDir().mkpath(target);
        return done(QStringLiteral("mkdir ") + target, target);
    }
    if (!Inside(path) || !QFileInfo::exists(path)) {
        return FileOperationResult::Failed(Refused(QStringLiteral("entry_not_changeable")));
    }
    // A rename keeps the folder and a move keeps the name: "/s/a/x" renamed to "y" becomes
    // "/s/a/y", moved to "/s/b" becomes "/s/b/x".
    if (c.Type == QStringLiteral("rename") || c.Type == QStringLiteral("move")) {
        const QString folder =
            c.Type == QStringLiteral("rename") ? QFileInfo(path).path() : c.Folder.value_or(QString());
        const QString name =
            c.Type == QStringLiteral("rename") ? c.Name.value_or(QString()) : QFileInfo(path).fileName();
        const QString target = folder + QLatin1Char('/') + name;
        // The checks short-circuit, so the disk is touched only for a free target inside the root.
        if (!Inside(target) || QFileInfo::exists(target) || !QDir().rename(path, target)) {
            return FileOperationResult::Failed(Refused(QStringLiteral("file_name_taken")));
        }
        return done(c.Type + QLatin1Char(' ') + path + QStringLiteral(" -> ") + target, target);
    }
    if (c.Type == QStringLiteral("delete")) {
        if (!c.Permanent) {
            if (!trashAvailable.load()) {
                return FileOperationResult::Failed(Refused(QStringLiteral("trash_unavailable")));
            }
            // The running count keeps equal names apart, as in "0-a.txt" and "1-a.txt". Trashed()
            // locks, so it has to be called before the guard below.
            const QString target = trash_ + QLatin1Char('/') + QString::number(Trashed().size()) +
                                   QLatin1Char('-') + QFileInfo(path).fileName();
            QDir().rename(path, target);
            // Both lists change under one lock, which is why the done helper, which would lock
            // again, is not used.
            std::lock_guard guard(lock_);
            trashed_.append(path);
            applied_.append(QStringLiteral("trash ") + path);
            return FileOperationResult{path, std::nullopt};
        }
        const bool removed = QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed) {
            return FileOperationResult::Failed(Refused(QStringLiteral("file_operation_failed")));
        }
        return done(QStringLiteral("delete ") + path, path);
    }
    return FileOperationResult::Failed(Refused(QStringLiteral("file_operation_failed")));
}

// The handlers capture this fixture, so it must outlive the engine's use of them.
void ServedFolder::Serve(FileTransferEngine& engine)
{
    engine.SetServedCapabilities(7);
    engine.SetListLocations([this](const std::optional<QString>& f) { return List(f); });
    engine.SetListFolder([this](const std::optional<QString>& f) { return List(f); });
    engine.SetWalkFolder([this](const QString& f) { return Walk(f); });
    engine.SetApplyOperation([this](const FileControl& c) { return Apply(c); });
    // The explicit return type lets one lambda return either a refusal or a path.
    engine.SetResolveFetch([this](const QString& path) -> FileTransferEngine::FetchResolution {
        if (!Inside(path) || !QFileInfo(path).isFile()) {
            return Refused(QStringLiteral("file_not_fetchable"));
        }
        return path;
    });
    subscriptions_.push_back(
        engine.Offered.Subscribe([this](FileTransferEngine& e, const std::shared_ptr<FileTransfer>& t) {
            if (!answerOffers) {
                return;
            }
            // An offer that names no folder lands in the root.
            const QString folder = t->Folder().value_or(root_);
            if (!Inside(folder) || !QFileInfo(folder).isDir()) {
                e.Reject(t->Id(), Refused(QStringLiteral("folder_unreadable")));
                return;
            }
            e.Accept(t->Id(), folder + QLatin1Char('/') + t->Name(), false);
        }));
}

QStringList ServedFolder::Applied() const
{
    std::lock_guard guard(lock_);
    return applied_;
}

QStringList ServedFolder::Trashed() const
{
    std::lock_guard guard(lock_);
    return trashed_;
}

// Each engine sends on the channel named after its destination. Handlers and receipts are set
// before the channels are connected, so no message can arrive at an engine that is not ready to
// answer.
ServedLink::ServedLink(ServedFolder& served,
                       std::shared_ptr<Tarnivex::Transport::Files::PartialReceipts> receipts)
{
    console = FileTransferEngine::Create(toPeer);
    peer = FileTransferEngine::Create(toConsole);
    if (receipts) {
        console->SetPartialReceipts(receipts);
        peer->SetPartialReceipts(receipts);
    }
    served.Serve(*peer);
    toPeer->Connect(peer);
    toConsole->Connect(console);
}

ServedLink::~ServedLink()
{
    // A link goes as the file link ends one: closed first, so that the requests still waiting on it end
    // (their resumptions run here), then disposed.
    const CodedText closed(QStringLiteral("file_link_closed"), QStringLiteral("Liaison fermée."));
    console->Close(closed);
    peer->Close(closed);
    DrainEvents();
    console->Dispose();
    peer->Dispose();
}

void ServedLink::Cut()
{
    // Channels close first, so anything the engines try to send while closing is refused.
    toPeer->open = false;
    toConsole->open = false;
    const CodedText lost(QStringLiteral("file_link_lost"), QStringLiteral("Liaison perdue."));
    console->Close(lost);
    peer->Close(lost);
}

// The count runs from the channel's creation, so install the hook before sending starts and before
// that frame number has passed. Since the chosen frame is withheld, peerBytes must be reachable
// with the earlier ones, or the wait lasts its full minute.
void ServedLink::CutAtSentFrame(int frame, qint64 peerBytes, Sender sender)
{
    PipeChannel& channel = sender == Sender::Console ? *toPeer : *toConsole;
    channel.onData = [this, frame, peerBytes](int sent) {
        // The exchange makes the cut happen once.
        if (sent != frame || cutBySender.exchange(true)) {
            return;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (peerBytes > 0 && PeerReceived() < peerBytes && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The engines close later, on the main thread, so the channels are shut here to stop
        // traffic in between. The posted call needs the link to be alive when it runs.
        toPeer->open = false;
        toConsole->open = false;
        Tarnivex::Core::PostToMain([this] { Cut(); });
    };
}

qint64 ServedLink::PeerReceived() const
{
    qint64 received = 0;
    for (const auto& transfer : peer->Transfers()) {
        if (!transfer->IsOutgoing()) {
            received += transfer->Transferred();
        }
    }
    return received;
}

// The same size and seed give the same bytes, returned so a test can compare them with what
// arrived.
QByteArray WriteFile(const QString& path, qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Unsigned arithmetic wraps at 32 bits. Seed 0 starts from state 1, and its first byte is 60.
    // The top byte is used because the low bits of such a generator repeat quickly.
    quint32 state = static_cast<quint32>(seed) * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return bytes;
}

// A file that cannot be opened reads as an empty array, just like an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace Kestova::Testing::Files
