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

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace Tarnivex::Files {

// Runs one copy or move job between this computer and the customer's: plans it by walking the chosen
// folders, makes the target folders, settles each name conflict through the conflict function, moves each
// file through the transfer engine of the client side in use, waits for a new link when one is lost and
// resumes the file under the same transfer identifier, deletes the sources of a move, and reports progress.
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

    // The running totals of a job: the copier and the engine's event threads update them concurrently.
    class ProgressState {
    public:
        ProgressState(qint32 files, qint64 bytes);
        void Start();
        void Current(qint64 bytes);
        void Complete(qint64 size);
        CopyProgress Snapshot(std::optional<QString> current, bool reconnecting) const;

    private:
        mutable std::mutex lock_;
        const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
        const qint32 files_;
        qint32 filesDone_ = 0;
        const qint64 bytes_;
        qint64 bytesDone_ = 0;
        qint64 current_ = 0;
    };

    FileCopier(std::shared_ptr<IFileSide> local, std::shared_ptr<ClientFileSide> client,
               ReconnectFunction reconnect, ConflictFunction conflict,
               Core::TimeSource& time = Core::TimeSource::System());

    Core::Event<FileCopier&, const CopyProgress&> Progress;

    // Copies `items` (entries of the source side, in order) into `targetFolder` of the other side, towards
    // the customer's computer when `toClient`; a stop ends it with a cancelled outcome.
    QCoro::Task<CopyOutcome> CopyAsync(QList<FolderEntry> items, bool toClient, QString targetFolder,
                                       bool move, std::stop_token stop);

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

    QCoro::Task<bool> ReconnectAsync(ProgressState& progress, QString relative, std::stop_token stop);
    bool IsLinkLoss(const std::optional<CodedText>& reason) const;
    QCoro::Task<TransferEnd> TransferAsync(CopyStep step, bool toClient, QString targetFolder, bool overwrite,
                                           ProgressState& progress, QUuid id, std::stop_token stop);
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

    const std::shared_ptr<IFileSide> local_;
    std::shared_ptr<ClientFileSide> client_;
    const ReconnectFunction reconnect_;
    const ConflictFunction conflict_;
    Core::TimeSource& time_;
    bool gaveUp_ = false;
};

} // namespace Tarnivex::Files
