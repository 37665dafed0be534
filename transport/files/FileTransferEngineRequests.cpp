// The engine's requests to the peer and its serving side.
#include "FileTransferEngine.h"

#include "FileTransferProtocol.h"
#include "PendingFetch.h"
#include "TransferReasons.h"
#include "contracts/Json.h"
#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/Trace.h"

namespace Tarnivex::Transport::Files {

using Localization::CodedText;

using Types = FileControlTypes;

namespace {

// The two known error types are tried first because they carry their text as a QString in
// Message(); any other exception falls back to what(), which is decoded as UTF-8.
QString ExceptionMessage(const std::exception& e)
{
    if (const auto* io = dynamic_cast<const FileIoError*>(&e)) {
        return io->Message();
    }
    if (const auto* invalid = dynamic_cast<const Core::InvalidOperationError*>(&e)) {
        return invalid->Message();
    }
    return QString::fromStdString(e.what());
}

// Sets only the type and the id, and callers fill in the fields their type needs. An answer is
// built with the id of the request it answers, since the id is all the asker has to match the two.
FileControl Control(const QString& type, const QUuid& id)
{
    FileControl c;
    c.Type = type;
    c.Id = id;
    return c;
}

// Removes a request's pending entry however its wait ends.
template <typename Map> struct PendingEntry {
    std::mutex& lock;
    Map& map;
    QUuid id;
    // Erasing by id does nothing when the entry is already gone, which is the normal case for a
    // fetch that TakePendingFetch removed before the wait ended.
    ~PendingEntry()
    {
        std::lock_guard guard(lock);
        map.erase(id);
    }
};

// Enters what waits for the answer to a request; the entry goes when the returned guard does.
template <typename Map>
[[nodiscard]] PendingEntry<Map> AddPending(std::mutex& lock, Map& map, const QUuid& id,
                                           typename Map::mapped_type pending)
{
    {
        std::lock_guard guard(lock);
        map[id] = std::move(pending);
    }
    // The guard is built straight in the caller's variable, without a temporary. A second copy
    // would erase the entry as soon as it was destroyed, while the request still waits.
    return PendingEntry<Map>{lock, map, id};
}

// What waits for the answer with that id; null when nothing does.
template <typename Map>
typename Map::mapped_type FindPending(std::mutex& lock, const Map& map, const QUuid& id)
{
    // The returned shared pointer keeps the promise alive after the lock is released, even if the
    // waiting coroutine erases the entry meanwhile, so callers can complete it without holding the
    // lock.
    std::lock_guard guard(lock);
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

constexpr qint64 PageBytes = 61'440;
// Flat cost of an entry on top of its name and path bytes. Even entries without any text are thus
// limited to 61,440 / 80 = 768 a page.
constexpr qsizetype EntryOverhead = 80;
// Caps the answer to a List request, which does not go through AnswerPage and so has no further
// pages.
constexpr qsizetype LocationsLimit = 500;

} // namespace

// ---- requests ----

QCoro::Task<std::optional<FileControl>> FileTransferEngine::RequestAsync(FileControl request,
                                                                         std::stop_token stop)
{
    // Keeps the engine alive while the coroutine is suspended. It is declared before the entry so
    // that it is released after it: the entry's destructor still needs the engine's lock and map.
    const auto self = shared_from_this();
    const auto pending = std::make_shared<Core::AsyncPromise<std::optional<FileControl>>>();
    // Entered before the request is sent, because the answer arrives on the processing thread and
    // could otherwise come before there is anything to complete.
    const auto entry = AddPending(pendingLock_, pendingRequests_, request.Id, pending);
    if (closed_.load() || !SendControl(request)) {
        co_return std::nullopt;
    }
    // A stop ends this wait with an exception; the entry is removed on that path too, and an
    // answer that comes later finds nothing to complete.
    co_return co_await pending->WaitAsync(stop);
}

// Returns 0 when the request could not be sent or was answered by something other than a Hello. A
// peer that serves nothing stays silent (see ServeHello), so the stop token is what bounds the
// wait there.
QCoro::Task<qint32> FileTransferEngine::HelloAsync(std::stop_token stop)
{
    FileControl hello = Control(Types::Hello, QUuid::createUuid());
    hello.Capabilities = FileTransferProtocol::ConsoleCapabilities;
    auto request = RequestAsync(hello, stop);
    const std::optional<FileControl> answer = co_await request;
    if (!answer || answer->Type != Types::Hello) {
        co_return 0;
    }
    // Bits are added to those already known and none is cleared, while the caller gets this
    // answer's bits alone: with 1 known and 2 answered, the field becomes 3 and the result is 2.
    peerCapabilities_.fetch_or(answer->Capabilities);
    const qint32 capabilities = answer->Capabilities;
    co_return capabilities;
}

QCoro::Task<FileOperationResult> FileTransferEngine::OperationAsync(FileControl request, std::stop_token stop)
{
    // The request is passed as a copy because its path and folder are read again after the wait.
    auto asked = RequestAsync(request, stop);
    const std::optional<FileControl> answer = co_await asked;
    if (!answer) {
        co_return FileOperationResult::Failed(TransferReasons::LinkNotEstablished());
    }
    if (answer->Type == Types::Ok) {
        FileOperationResult result;
        // The peer's path wins, as it may differ from the one asked for. Without it the request's
        // own path is reported, then its folder: a Mkdir has no Path, so it would report the
        // parent folder.
        result.Path = answer->Path
                          ? *answer->Path
                          : (request.Path ? *request.Path : request.Folder.value_or(QStringLiteral("")));
        co_return result;
    }
    co_return FileOperationResult::Failed(answer->Reason ? *answer->Reason
                                                         : TransferReasons::RejectedByPeer());
}

// The operations and the listings below only fill in their request: the task is OperationAsync's or
// ListingAsync's, which own everything they need.
QCoro::Task<FileOperationResult> FileTransferEngine::CreateFolderAsync(QString parentFolder, QString name,
                                                                       std::stop_token stop)
{
    FileControl c = Control(Types::Mkdir, QUuid::createUuid());
    c.Name = std::move(name);
    c.Folder = std::move(parentFolder);
    return OperationAsync(std::move(c), std::move(stop));
}

QCoro::Task<FileOperationResult> FileTransferEngine::RenameAsync(QString path, QString newName,
                                                                 std::stop_token stop)
{
    FileControl c = Control(Types::Rename, QUuid::createUuid());
    c.Name = std::move(newName);
    c.Path = std::move(path);
    return OperationAsync(std::move(c), std::move(stop));
}

QCoro::Task<FileOperationResult> FileTransferEngine::MoveAsync(QString path, QString targetFolder,
                                                               std::stop_token stop)
{
    // Path names the item and Folder its destination, so if the peer confirms without a path,
    // OperationAsync reports the item's old path.
    FileControl c = Control(Types::Move, QUuid::createUuid());
    c.Folder = std::move(targetFolder);
    c.Path = std::move(path);
    return OperationAsync(std::move(c), std::move(stop));
}

QCoro::Task<FileOperationResult> FileTransferEngine::DeleteAsync(QString path, bool permanent,
                                                                 std::stop_token stop)
{
    FileControl c = Control(Types::Delete, QUuid::createUuid());
    c.Path = std::move(path);
    c.Permanent = permanent;
    return OperationAsync(std::move(c), std::move(stop));
}

// Failures to send come back as a listing with Error set, not as an exception, so callers handle
// them like a folder the peer could not read. A stop still throws.
QCoro::Task<FolderListing> FileTransferEngine::ListingAsync(FileControl request, std::stop_token stop)
{
    const auto self = shared_from_this();
    const auto pending = std::make_shared<Core::AsyncPromise<FolderListing>>();
    const auto entry = AddPending(pendingLock_, pendingListings_, request.Id, pending);
    if (closed_.load() || !SendControl(request)) {
        FolderListing failed;
        failed.Folder = request.Folder;
        failed.Error = TransferReasons::FoldersLinkNotEstablished();
        co_return failed;
    }
    co_return co_await pending->WaitAsync(stop);
}

// An offset above 0 continues a listing: it is the Next value of the page before. A null folder is
// sent as it is, and the peer's hook decides what it means.
QCoro::Task<FolderListing> FileTransferEngine::BrowseAsync(std::optional<QString> folder, qint64 offset,
                                                           std::stop_token stop)
{
    FileControl c = Control(Types::Browse, QUuid::createUuid());
    c.Folder = std::move(folder);
    c.Offset = offset;
    return ListingAsync(std::move(c), std::move(stop));
}

// This one is a coroutine itself, so the error for an empty folder is kept in the task and
// surfaces when the caller awaits it, not at the call.
QCoro::Task<FolderListing> FileTransferEngine::WalkAsync(QString folder, qint64 offset, std::stop_token stop)
{
    if (folder.isEmpty()) {
        throw Core::ArgumentError("folder");
    }
    FileControl c = Control(Types::Walk, QUuid::createUuid());
    c.Folder = folder;
    c.Offset = offset;
    auto listing = ListingAsync(c, stop);
    FolderListing result = co_await listing;
    co_return result;
}

// The peer answers a fetch with an offer under the same id, or with a Reject. The local path and
// the replace flag wait in the pending entry until then, because the offer cannot know them.
QCoro::Task<FileFetch> FileTransferEngine::FetchAsync(QString remotePath, QString localPath, bool replace,
                                                      QUuid id, std::stop_token stop)
{
    if (remotePath.isEmpty()) {
        throw Core::ArgumentError("path");
    }
    if (localPath.isEmpty()) {
        throw Core::ArgumentError("localPath");
    }
    const auto self = shared_from_this();
    const auto pending = std::make_shared<PendingFetch>();
    pending->localPath = localPath;
    pending->replace = replace;
    {
        // The check and the insertion share one lock, so two fetches with the same id cannot both
        // pass. Find runs inside it: a lock that Find takes must not be held by a thread that is
        // asking for pendingLock_.
        std::lock_guard guard(pendingLock_);
        if (Find(id) || pendingFetches_.count(id) > 0) {
            // Leaves before the guard below exists; otherwise its destructor would remove the
            // entry of the other fetch that owns this id.
            co_return FileFetch{id, TransferReasons::OperationFailedFormat(Contracts::GuidText(id))};
        }
        pendingFetches_[id] = pending;
    }
    PendingEntry<decltype(pendingFetches_)> entry{pendingLock_, pendingFetches_, id};
    FileControl fetch = Control(Types::Fetch, id);
    fetch.Path = remotePath;
    // ServeFetch adds these bits to what it knows of its peer, so a fetch also works as an
    // announcement when no Hello came before it.
    fetch.Capabilities = FileTransferProtocol::ConsoleCapabilities;
    if (closed_.load() || !SendControl(fetch)) {
        co_return FileFetch{id, TransferReasons::LinkNotEstablished()};
    }
    std::optional<CodedText> refusal;
    try {
        refusal = co_await pending->answer.WaitAsync(stop);
    } catch (const Core::OperationCanceledException&) {
        // The other computer's offer may have been accepted just before the stop: its transfer is already
        // writing the part file, and nobody else knows of it. It ends here, and End removes the part file.
        Cancel(id);
        throw;
    }
    co_return FileFetch{id, std::move(refusal)};
}

// ---- completions ----

bool FileTransferEngine::CompletePendingRequest(const FileControl& answer)
{
    // False tells the caller that no request waits under this id, for instance because it was
    // stopped. The entry stays in the map until the resumed coroutine's guard erases it.
    const auto pending = FindPending(pendingLock_, pendingRequests_, answer.Id);
    if (!pending) {
        return false;
    }
    pending->SetValue(answer);
    return true;
}

bool FileTransferEngine::CompletePendingListing(const FileControl& answer)
{
    const auto pending = FindPending(pendingLock_, pendingListings_, answer.Id);
    if (!pending) {
        return false;
    }
    FolderListing listing;
    listing.Folder = answer.Folder;
    // The presence of Entries decides, not the reason: an empty list is a readable folder with
    // nothing in it, a missing one is a failure. AnswerPage keeps to the same rule when it sends.
    if (answer.Entries) {
        listing.Entries = *answer.Entries;
        listing.Next = answer.Next;
    } else {
        listing.Error = answer.Reason ? *answer.Reason : TransferReasons::FolderUnreadable();
    }
    pending->SetValue(std::move(listing));
    return true;
}

// Finding and removing under one lock gives the fetch to a single caller, so an offer and a
// refusal that race for it cannot both complete its promise.
std::shared_ptr<FileTransferEngine::PendingFetch> FileTransferEngine::TakePendingFetch(const QUuid& id)
{
    std::lock_guard guard(pendingLock_);
    const auto it = pendingFetches_.find(id);
    if (it == pendingFetches_.end()) {
        return nullptr;
    }
    auto fetch = it->second;
    pendingFetches_.erase(it);
    return fetch;
}

// A null error ends the wait as a success; FetchAsync hands it on as a FileFetch without a
// refusal.
bool FileTransferEngine::CompletePendingFetch(const QUuid& id, std::optional<CodedText> error)
{
    const auto fetch = TakePendingFetch(id);
    if (!fetch) {
        return false;
    }
    fetch->answer.SetValue(std::move(error));
    return true;
}

// The ids are collected first and completed after the lock is released, because the completions
// take the same non-recursive mutex. An entry added after this snapshot is missed; for a closing
// engine the closed flag must therefore be set before this runs, since requests read it after
// entering themselves.
void FileTransferEngine::CompleteAllPending(const CodedText& reason)
{
    std::set<QUuid> ids;
    {
        std::lock_guard guard(pendingLock_);
        for (const auto& [id, p] : pendingRequests_) {
            ids.insert(id);
        }
        for (const auto& [id, p] : pendingListings_) {
            ids.insert(id);
        }
        for (const auto& [id, p] : pendingFetches_) {
            ids.insert(id);
        }
    }
    CompletePendingWithIds(ids, reason);
}

void FileTransferEngine::CompletePendingWithIds(const std::set<QUuid>& ids, const CodedText& reason)
{
    for (const QUuid& id : ids) {
        // A waiting request receives a made-up Reject, so OperationAsync reports the reason
        // through its usual refusal path and HelloAsync returns 0. Each id is tried in all three
        // maps, and a miss does nothing.
        FileControl reject = Control(Types::Reject, id);
        reject.Reason = reason;
        CompletePendingRequest(reject);
        if (const auto listing = FindPending(pendingLock_, pendingListings_, id)) {
            listing->SetValue(FolderListing{std::nullopt, {}, reason, std::nullopt});
        }
        // A fetch waits for its offer as a request waits for its answer: it ends with the same reason.
        CompletePendingFetch(id, reason);
    }
}

// ---- serving ----

void FileTransferEngine::ServeHello(const FileControl& request)
{
    peerCapabilities_.fetch_or(request.Capabilities);
    // With nothing to serve, the peer's bits are recorded but no answer is sent.
    if (servedCapabilities_ == 0) {
        return;
    }
    FileControl hello = Control(Types::Hello, request.Id);
    hello.Capabilities = servedCapabilities_ | FileTransferProtocol::ConsoleCapabilities;
    SendControl(hello);
}

void FileTransferEngine::AnswerPage(const FileControl& request, const FolderListing& listing)
{
    FileControl answer = Control(Types::Folders, request.Id);
    answer.Folder = listing.Folder;
    if (listing.Error) {
        answer.Reason = listing.Error;
        SendControl(answer);
        return;
    }
    QList<FolderEntry> page;
    qint64 bytes = 0;
    const qint64 offset = request.Offset;
    qint64 index = offset;
    // The page ends at the end of the listing, at MaxEntries or at the byte budget, whichever
    // comes first. An offset at or past the end gives an empty page without Next.
    for (; index < listing.Entries.size() && page.size() < FileTransferProtocol::MaxEntries; ++index) {
        const FolderEntry& e = listing.Entries.at(index);
        const qint64 cost = e.Name.toUtf8().size() + e.Path.toUtf8().size() + EntryOverhead;
        // With entries of 120 text bytes, each costs 200: 307 of them make 61,400, and one more
        // would make 61,600 and goes to the next page, unless MaxEntries ended this one earlier.
        if (bytes + cost > PageBytes) {
            break;
        }
        bytes += cost;
        page.append(e);
    }
    // Next is set only when entries remain, and its absence tells the peer that this is the last
    // page. From offset 300, a page of 307 entries gives 607.
    if (index < listing.Entries.size()) {
        answer.Next = offset + page.size();
    }
    answer.Entries = std::move(page);
    SendControl(answer);
}

void FileTransferEngine::ServeListing(const FileControl& request)
{
    const QString& type = request.Type;
    // Any type other than List and Browse counts as a walk, here and in the task below.
    const bool served = type == Types::List     ? bool(listLocations_)
                        : type == Types::Browse ? bool(listFolder_)
                                                : bool(walkFolder_);
    if (!served) {
        FileControl answer = Control(Types::Folders, request.Id);
        answer.Reason = TransferReasons::FoldersNotListed();
        SendControl(answer);
        return;
    }
    // The request is captured by copy because the caller's reference may be gone when a worker
    // gets to the task.
    RunWorker([this, request] {
        const QString& type = request.Type;
        const QString trace = type == Types::List     ? QStringLiteral("Dossiers du client : ")
                              : type == Types::Browse ? QStringLiteral("Fichiers du client : ")
                                                      : QStringLiteral("Arborescence du client : ");
        FolderListing listing;
        try {
            if (type == Types::List) {
                listing = listLocations_(request.Folder);
            } else if (type == Types::Browse) {
                listing = listFolder_(request.Folder);
            } else {
                const QString folder = request.Folder.value_or(QString());
                std::optional<WalkResult> kept;
                {
                    std::lock_guard guard(walkLock_);
                    // Copied out so that walkLock_ is not held during a walk, which can take long.
                    kept = lastWalk_;
                }
                // Later pages are cut from the walk that produced the first, so offsets keep their
                // meaning if the folder changes in between. Offset 0 walks anew, and so does a
                // continuation whose folder is no longer the last one walked, as only one walk is
                // kept.
                if (request.Offset > 0 && kept && kept->Folder == folder) {
                    listing = kept->Listing;
                } else {
                    listing = walkFolder_(folder);
                    std::lock_guard guard(walkLock_);
                    lastWalk_ = WalkResult{folder, listing};
                }
            }
        } catch (const std::bad_alloc&) {
            // Rethrown ahead of the general handler, which would otherwise catch it as well and
            // report a lack of memory as an unreadable folder.
            throw;
        } catch (const std::exception& e) {
            Core::Trace(trace + Core::TypeName(e));
            listing =
                FolderListing{request.Folder, {}, TransferReasons::FolderUnreadableOnClient(), std::nullopt};
        }
        if (type == Types::List) {
            FileControl answer = Control(Types::Folders, request.Id);
            answer.Reason = listing.Error;
            answer.Folder = listing.Folder;
            if (!listing.Error) {
                // Of 620 locations the first 500 are sent, and nothing in the answer tells of the
                // rest; a shorter list goes out whole.
                answer.Entries = listing.Entries.mid(0, LocationsLimit);
            }
            SendControl(answer);
            return;
        }
        AnswerPage(request, listing);
    });
}

void FileTransferEngine::ServeOperation(const FileControl& request)
{
    if (!applyOperation_) {
        SendSimple(Types::Reject, request.Id, TransferReasons::RejectedByPeer());
        return;
    }
    RunWorker([this, request] {
        FileOperationResult result;
        try {
            result = applyOperation_(request);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            Core::Trace(QStringLiteral("Opération sur les fichiers du client : ") + Core::TypeName(e));
            result = FileOperationResult::Failed(TransferReasons::OperationFailed(ExceptionMessage(e)));
        }
        if (result.Error) {
            SendSimple(Types::Reject, request.Id, result.Error);
            return;
        }
        FileControl ok = Control(Types::Ok, request.Id);
        ok.Path = result.Path;
        SendControl(ok);
        // Records the path the operation was asked for, or the folder when there was none, next to
        // the path it resulted in.
        const AppliedFileOperation applied{
            request.Type, request.Path ? *request.Path : request.Folder.value_or(QStringLiteral("")),
            result.Path, request.Permanent};
        // Raised after the answer is sent, so a slow handler does not delay the peer. The data is
        // captured by copy because the raise may be put off until the engine lock is released.
        lock_.RaiseOutside([this, applied] { Applied.Raise(*this, applied); });
    });
}

void FileTransferEngine::ServeFetch(const FileControl& request)
{
    peerCapabilities_.fetch_or(request.Capabilities);
    // An id that already has a transfer is refused, since the file would be offered under that
    // same id.
    if (!resolveFetch_ || Find(request.Id)) {
        SendSimple(Types::Reject, request.Id, TransferReasons::RejectedByPeer());
        return;
    }
    RunWorker([this, request] {
        std::optional<CodedText> refusal;
        try {
            const FetchResolution resolved = resolveFetch_(request.Path.value_or(QString()));
            if (const auto* path = std::get_if<QString>(&resolved)) {
                // Sent under the request's id, which is how the peer ties the offer to its fetch.
                // When this succeeds the offer is the answer and nothing else is sent; a transfer
                // that has already failed turns into a Reject with its error.
                const auto t = Send(*path, std::nullopt, std::nullopt, request.Id, false);
                if (t->State() == FileTransferState::Failed) {
                    refusal = t->Error();
                }
            } else if (const auto* refused = std::get_if<CodedText>(&resolved)) {
                refusal = *refused;
            } else {
                refusal = TransferReasons::RejectedByPeer();
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const Core::InvalidOperationError& e) {
            // This type's message is passed on to the peer; other exceptions leave only their type
            // name in the trace and give the peer a fixed reason.
            refusal = TransferReasons::OperationFailed(e.Message());
        } catch (const std::exception& e) {
            Core::Trace(QStringLiteral("Fichier demandé par le technicien : ") + Core::TypeName(e));
            refusal = TransferReasons::FileUnreadableOnClient();
        }
        if (refusal) {
            SendSimple(Types::Reject, request.Id, refusal);
        }
    });
}

} // namespace Tarnivex::Transport::Files
