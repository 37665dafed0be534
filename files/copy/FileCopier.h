#pragma once

#include "ConflictAnswer.h"
#include "CopyOutcome.h"
#include "CopyProgress.h"
#include "FileConflict.h"
#include "files/sides/ClientFileSide.h"
#include "files/sides/IFileSide.h"

#include "core/Event.h"
#include "core/TimeSource.h"
#include "transport/files/FileTransfer.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace Tarnivex::Files {

// Runs one copy or move job between this computer and the customer's: plans it by walking the chosen
// folders, makes the target folders, settles each name conflict through the conflict function, moves each
// file through the transfer engine of the client side in use, waits for a new link when one is lost and
// resumes the file under the same transfer identifier, deletes the sources of a move, and reports progress.
// Small files go several at a time; their counts, failure lines and deletions follow the plan's order, and a
// question, a folder or a listing of the target waits until the files before it have ended.
//
// Threads: CopyAsync is a coroutine of the main thread; the side calls it awaits run their blocking work
// elsewhere. Progress is raised there and, during a transfer, on the engine's threads.
class FileCopier {
public:
    using ReconnectFunction = std::function<QCoro::Task<std::shared_ptr<ClientFileSide>>(
        std::shared_ptr<ClientFileSide> lost, std::stop_token stop)>;
    using ConflictFunction = std::function<QCoro::Task<ConflictAnswer>(FileConflict conflict)>;

    // Reconnects tried for one file; a file is attempted at most MaxRetries + 1 times.
    static constexpr int MaxRetries = 10;
    // The wait for a fetch's answer.
    static constexpr std::chrono::seconds FetchLimit{20};
    // The wait for the customer's computer to accept or refuse a file offered to it; past it the offer is
    // called off and the file fails as not responding.
    static constexpr std::chrono::seconds OfferLimit{30};
    // Small files go several at a time, so that one file's round trips overlap the next ones': at most this
    // many files and bytes are in flight. A file larger than the byte bound goes alone. Both stay below what
    // a receiving computer takes at once (20 uploads or fetches), and the engine streams 16 files at a time.
    static constexpr int MaxInFlightFiles = 16;
    static constexpr qint64 MaxInFlightBytes = 4 * 1024 * 1024;

    // One planned entry; `Relative` is its path within the job, parts joined by "/".
    struct CopyStep {
        QString Relative;
        QString Path;
        bool IsFile = false;
        qint64 Size = 0;
        std::optional<Contracts::DateTimeOffset> Modified;

        bool operator==(const CopyStep&) const = default;
    };

    // How one transfer attempt ended; `SavedAs` is the name the file got, when the engine knows it.
    struct TransferEnd {
        Transport::Files::FileTransferState State = Transport::Files::FileTransferState::Failed;
        std::optional<CodedText> Error;
        std::optional<QString> SavedAs;

        static TransferEnd Failed(CodedText error)
        {
            return {Transport::Files::FileTransferState::Failed, std::move(error), std::nullopt};
        }
    };

    // The running totals of a job: the copier and the engine's event threads update them concurrently. The
    // bytes of each transfer in flight count until it is completed, or given up with `Complete`.
    class ProgressState {
    public:
        ProgressState(qint32 files, qint64 bytes);
        void Start(const QUuid& transfer);
        void Current(const QUuid& transfer, qint64 bytes);
        // One more file done; `transfer`, when given, no longer counts as in flight.
        void Complete(qint64 size, const std::optional<QUuid>& transfer = std::nullopt);
        CopyProgress Snapshot(std::optional<QString> current, bool reconnecting) const;

    private:
        mutable std::mutex lock_;
        const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
        const qint32 files_;
        qint32 filesDone_ = 0;
        const qint64 bytes_;
        qint64 bytesDone_ = 0;
        QHash<QUuid, qint64> current_;
    };

    FileCopier(std::shared_ptr<IFileSide> local, std::shared_ptr<ClientFileSide> client,
               ReconnectFunction reconnect, ConflictFunction conflict,
               Core::TimeSource& time = Core::TimeSource::System());

    Core::Event<FileCopier&, const CopyProgress&> Progress;

    // Copies `items` (entries of the source side, in order) into `targetFolder` of the other side, towards
    // the customer's computer when `toClient`; a stop ends it with a cancelled outcome.
    QCoro::Task<CopyOutcome> CopyAsync(QList<FolderEntry> items, bool toClient, QString targetFolder,
                                       bool move, std::stop_token stop);

    // Fewer files in flight for the jobs that follow, at least one: one at a time is the reference the
    // benchmarks measure the window against.
    void SetInFlightFiles(int files) { inFlightFiles_ = std::clamp(files, 1, MaxInFlightFiles); }

    static QString ParentOf(const QString& path);
    static QString LastOf(const QString& path);

private:
    // Entries of one target folder by name, names compared ignoring case.
    using FolderTable = QHash<QString, FolderEntry>;
    using ListingCache = QMap<QString, FolderTable>;
    struct EnsuredFolder {
        FileOperationResult Result;
        bool Created = false;
    };
    struct Job;
    struct InFlight;

    QCoro::Task<bool> ReconnectAsync(ProgressState& progress, QString relative, std::stop_token stop);
    bool IsLinkLoss(const std::optional<CodedText>& reason) const;
    QCoro::Task<TransferEnd> TransferAsync(CopyStep step, bool toClient, QString targetFolder, bool overwrite,
                                           ProgressState& progress, QUuid id, std::stop_token stop);
    void Launch(Job& job, CopyStep step, QString targetFolder, bool overwrite, QUuid id);
    // Ends the oldest file in flight as the job goes on: retries after a lost link, counts, deletes a moved
    // source. Files end in the order they were planned, whatever order their transfers end in.
    QCoro::Task<void> FinishOldestAsync(Job& job);
    QCoro::Task<void> FinishAllAsync(Job& job);
    // Calls off what is still in flight when the job ends early and waits until each attempt has let go.
    QCoro::Task<void> AbandonAsync(Job& job);
    QCoro::Task<EnsuredFolder> EnsureFolderAsync(IFileSide& side, QString folder, QString name,
                                                 ListingCache& cache, std::stop_token stop);
    QCoro::Task<std::optional<FolderEntry>> FindAsync(IFileSide& side, QString folder, QString name,
                                                      ListingCache& cache, std::stop_token stop);
    QCoro::Task<std::optional<CodedText>> DeleteSourceAsync(IFileSide& side, QString path,
                                                            std::stop_token stop);
    QCoro::Task<void> DeleteSourceFolderAsync(IFileSide& side, QString path, std::stop_token stop);
    QCoro::Task<ConflictAnswer> AskAsync(FileConflict conflict);
    static void MarkIncomplete(QSet<QString>& incomplete, const QString& relative);
    void Report(const ProgressState& progress, std::optional<QString> current, bool reconnecting);
    bool IsLocal(const IFileSide& side) const;
    // The client side is the one in use: after a reconnect, the side of the latest link.
    IFileSide& SourceSide(bool toClient) const;
    IFileSide& TargetSide(bool toClient) const;

    const std::shared_ptr<IFileSide> local_;
    std::shared_ptr<ClientFileSide> client_;
    const ReconnectFunction reconnect_;
    const ConflictFunction conflict_;
    Core::TimeSource& time_;
    bool gaveUp_ = false;
    int inFlightFiles_ = MaxInFlightFiles;
    std::mutex reportLock_;
};

} // namespace Tarnivex::Files
