#pragma once

#include "FileControl.h"
#include "FileIo.h"
#include "FileRequestResults.h"
#include "FileTransfer.h"
#include "FileTransferEngineLock.h"
#include "IFileChannel.h"
#include "PartialReceipts.h"
#include "WorkerPool.h"
#include "core/AsyncPromise.h"
#include "core/Event.h"
#include "core/TimeSource.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <variant>
#include <vector>

namespace Tarnivex::Transport::Files {

// Runs the file protocol over one "files" data channel: offers local files and streams them with flow
// control, receives offered files into a destination with an end-to-end SHA-256 check, resumes interrupted
// receipts, asks the peer for listings, operations and files, and answers the peer's requests.
//
// Threads: OnMessage only counts and queues; one processing thread handles the queue in arrival order; each
// accepted outgoing file streams on a task of the engine's worker pool (MaxWorkers threads), and so does a
// resume's re-hash and every served request; a task posted while every worker is busy waits its turn. The
// processing thread joins the workers when Dispose ends it. Changed and Offered are raised synchronously on
// those threads or the caller's, never under the engine lock (a raise inside it waits until the lock is let
// go): handlers return quickly and post what they show to the UI thread. The request operations (…Async) are
// coroutines of the main thread.
//
// The engine lives as long as a thread of its own still works: create it with Create and end it with
// Dispose.
class FileTransferEngine : public std::enable_shared_from_this<FileTransferEngine> {
public:
    using OpenReadFunction = std::function<std::unique_ptr<QIODevice>(const QString& path)>;
    // A local path to send, a refusal, or neither.
    using FetchResolution = std::variant<std::monostate, QString, Localization::CodedText>;

    static constexpr qint64 MaxQueuedBytes = 134'217'728;        // 128 MiB
    static constexpr std::uint64_t MaxBufferedBytes = 1'048'576; // 1 MiB
    static constexpr qint64 SpaceMargin = 536'870'912;           // 512 MiB
    static constexpr int MaxTransfers = 1000;
    static constexpr int MaxWaitingOffers = 20;
    // Worker threads of one engine. Every stream shares the channel's MaxBufferedBytes, so streams beyond
    // this add no speed: an accepted file past it waits (Transferring, nothing sent yet) for a free worker.
    static constexpr std::size_t MaxWorkers = 16;

    static std::shared_ptr<FileTransferEngine> Create(std::shared_ptr<IFileChannel> channel,
                                                      Core::TimeSource& time = Core::TimeSource::System());
    ~FileTransferEngine();
    FileTransferEngine(const FileTransferEngine&) = delete;
    FileTransferEngine& operator=(const FileTransferEngine&) = delete;

    // Events; subscribe before the first message and the first call.
    Core::Event<FileTransferEngine&, const std::shared_ptr<FileTransfer>&> Changed;
    Core::Event<FileTransferEngine&, const std::shared_ptr<FileTransfer>&> Offered;
    Core::Event<FileTransferEngine&, const AppliedFileOperation&> Applied;

    // Hooks: set before the first message and the first call.
    void SetPartialReceipts(std::shared_ptr<PartialReceipts> store) { receipts_ = std::move(store); }
    void SetOpenRead(OpenReadFunction openRead) { openRead_ = std::move(openRead); }
    void SetDestinationScope(DestinationScope scope) { scope_ = std::move(scope); }
    void SetBeforeReplace(std::function<void(const QString&)> beforeReplace)
    {
        beforeReplace_ = std::move(beforeReplace);
    }
    // The serving side; none is set in the console, which then answers every request with a refusal.
    void SetServedCapabilities(qint32 capabilities) { servedCapabilities_ = capabilities; }
    void SetListLocations(std::function<FolderListing(const std::optional<QString>&)> f)
    {
        listLocations_ = std::move(f);
    }
    void SetListFolder(std::function<FolderListing(const std::optional<QString>&)> f)
    {
        listFolder_ = std::move(f);
    }
    void SetWalkFolder(std::function<FolderListing(const QString&)> f) { walkFolder_ = std::move(f); }
    void SetApplyOperation(std::function<FileOperationResult(const FileControl&)> f)
    {
        applyOperation_ = std::move(f);
    }
    void SetResolveFetch(std::function<FetchResolution(const QString&)> f) { resolveFetch_ = std::move(f); }

    QList<std::shared_ptr<FileTransfer>> Transfers() const;
    qint32 PeerCapabilities() const { return peerCapabilities_.load(); }
    bool IsClosed() const { return closed_.load(); }

    std::shared_ptr<FileTransfer> Send(const QString& path, const std::optional<QString>& destination,
                                       const std::optional<QString>& folder, const QUuid& id, bool overwrite);
    void Accept(const QUuid& id, const QString& targetPath, bool replace);
    void Reject(const QUuid& id, const Localization::CodedText& reason);
    bool Cancel(const QUuid& id);
    void OnMessage(QByteArray message);
    void Close(const Localization::CodedText& reason);
    void Dispose();

    QCoro::Task<qint32> HelloAsync(std::stop_token stop = {});
    QCoro::Task<FolderListing> BrowseAsync(std::optional<QString> folder, qint64 offset,
                                           std::stop_token stop = {});
    QCoro::Task<FolderListing> WalkAsync(QString folder, qint64 offset, std::stop_token stop = {});
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString parentFolder, QString name,
                                                       std::stop_token stop = {});
    QCoro::Task<FileOperationResult> RenameAsync(QString path, QString newName, std::stop_token stop = {});
    QCoro::Task<FileOperationResult> MoveAsync(QString path, QString targetFolder, std::stop_token stop = {});
    QCoro::Task<FileOperationResult> DeleteAsync(QString path, bool permanent, std::stop_token stop = {});
    QCoro::Task<FileFetch> FetchAsync(QString remotePath, QString localPath, bool replace, QUuid id,
                                      std::stop_token stop = {});

private:
    struct PendingFetch;

    FileTransferEngine(std::shared_ptr<IFileChannel> channel, Core::TimeSource& time);
    void Start();
    void ProcessLoop();
    void Process(const QByteArray& message);
    void Dispatch(const FileControl& control);
    void HandleTransferControl(const FileControl& control);
    void HandleData(const QUuid& id, QByteArrayView payload);
    void ReceiveOffer(const FileControl& offer);
    void CompleteOnEnd(const std::shared_ptr<FileTransfer>& t, const QString& hash);
    void OnAcceptReceived(const std::shared_ptr<FileTransfer>& t, qint64 offset);
    void Stream(const std::shared_ptr<FileTransfer>& t);
    void ResumeFrom(const std::shared_ptr<FileTransfer>& t, PartFile* file, qint64 kept);
    void SendAccept(const std::shared_ptr<FileTransfer>& t, qint64 offset);
    void FailOnOverflow();

    // Moves an active transfer to a final state (see the transfer lifecycle); false when it was not active.
    bool End(const std::shared_ptr<FileTransfer>& t, FileTransferState state,
             std::optional<Localization::CodedText> error);
    void Fail(const std::shared_ptr<FileTransfer>& t, const Localization::CodedText& reason, bool tellPeer);
    void Refuse(const std::shared_ptr<FileTransfer>& t, const Localization::CodedText& reason);
    // Refuses an offer that gets no transfer; the engine's fetch it answers completes with the reason.
    void RefuseUnrecorded(const QUuid& id, const Localization::CodedText& reason);
    // Keeps the part file of an interrupted receipt; its descriptor, written out, joins `unsynced`.
    void KeepPartial(const std::shared_ptr<FileTransfer>& t, std::vector<int>& unsynced);
    void SyncKeptParts(std::vector<int> unsynced);
    void ReleaseFiles(FileTransfer& t);
    // Whether `path` is the part file an incoming transfer is writing.
    bool IsLivePart(const QString& path) const;
    void Progress(const std::shared_ptr<FileTransfer>& t);

    bool SendControl(const FileControl& control);
    void SendSimple(const QString& type, const QUuid& id,
                    const std::optional<Localization::CodedText>& reason);
    std::shared_ptr<FileTransfer> Find(const QUuid& id) const;
    void RaiseChanged(const std::shared_ptr<FileTransfer>& t);
    void RaiseOffered(const std::shared_ptr<FileTransfer>& t);
    void RunWorker(std::function<void()> work);

    // Requests and the serving side.
    QCoro::Task<std::optional<FileControl>> RequestAsync(FileControl request, std::stop_token stop);
    QCoro::Task<FolderListing> ListingAsync(FileControl request, std::stop_token stop);
    QCoro::Task<FileOperationResult> OperationAsync(FileControl request, std::stop_token stop);
    bool CompletePendingRequest(const FileControl& answer);
    bool CompletePendingFetch(const QUuid& id, std::optional<Localization::CodedText> error);
    bool CompletePendingListing(const FileControl& answer);
    std::shared_ptr<PendingFetch> TakePendingFetch(const QUuid& id);
    void CompleteAllPending(const Localization::CodedText& reason);
    void CompletePendingWithIds(const std::set<QUuid>& ids, const Localization::CodedText& reason);
    void ServeHello(const FileControl& request);
    void ServeListing(const FileControl& request);
    void ServeOperation(const FileControl& request);
    void ServeFetch(const FileControl& request);
    void AnswerPage(const FileControl& request, const FolderListing& listing);

    const std::shared_ptr<IFileChannel> channel_;
    Core::TimeSource& time_;

    mutable FileTransferEngineLock lock_;
    mutable std::mutex tableLock_;
    std::map<QUuid, std::shared_ptr<FileTransfer>> table_;

    std::mutex queueLock_;
    std::condition_variable queueSignal_;
    std::deque<QByteArray> queue_;
    bool queueOpen_ = true;
    bool stopping_ = false;
    bool processingDone_ = false;
    std::atomic<qint64> queuedBytes_{0};
    std::atomic<bool> overflow_{false};
    std::mutex droppedLock_;
    std::set<QUuid> droppedControls_;

    std::atomic<qint32> peerCapabilities_{0};
    std::atomic<bool> closed_{false};
    // Set with the closed flag, under the engine lock.
    std::optional<Localization::CodedText> closeReason_;
    std::atomic<bool> disposed_{false};

    std::shared_ptr<PartialReceipts> receipts_;
    OpenReadFunction openRead_;
    DestinationScope scope_;
    std::function<void(const QString&)> beforeReplace_;
    qint32 servedCapabilities_ = 0;
    std::function<FolderListing(const std::optional<QString>&)> listLocations_;
    std::function<FolderListing(const std::optional<QString>&)> listFolder_;
    std::function<FolderListing(const QString&)> walkFolder_;
    std::function<FileOperationResult(const FileControl&)> applyOperation_;
    std::function<FetchResolution(const QString&)> resolveFetch_;
    std::mutex walkLock_;
    std::optional<WalkResult> lastWalk_;

    std::mutex pendingLock_;
    std::map<QUuid, std::shared_ptr<Core::AsyncPromise<std::optional<FileControl>>>> pendingRequests_;
    std::map<QUuid, std::shared_ptr<Core::AsyncPromise<FolderListing>>> pendingListings_;
    std::map<QUuid, std::shared_ptr<PendingFetch>> pendingFetches_;

    // Last, so that it is joined before anything its tasks use goes.
    WorkerPool workers_{MaxWorkers};
};

} // namespace Tarnivex::Transport::Files
