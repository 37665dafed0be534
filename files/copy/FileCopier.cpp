#include "FileCopier.h"

#include "files/sides/LocalFileSide.h"
#include "files/sides/SidePaths.h"

#include "core/AsyncPromise.h"
#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/TimeoutException.h"
#include "core/Trace.h"
#include "core/WithTimeout.h"
#include "localization/ReceivedTexts.h"
#include "transport/files/FileErrors.h"
#include "transport/files/FileNames.h"

#include <atomic>
#include <optional>
#include <stop_token>

namespace Tarnivex::Files {

using Transport::Files::FileNames;
using Transport::Files::FileTransfer;
using Transport::Files::FileTransferEngine;
using Transport::Files::FileTransferState;

namespace {

QString StateName(FileTransferState state)
{
    switch (state) {
    case FileTransferState::Offered:
        return QStringLiteral("Offered");
    case FileTransferState::Transferring:
        return QStringLiteral("Transferring");
    case FileTransferState::Completed:
        return QStringLiteral("Completed");
    case FileTransferState::Rejected:
        return QStringLiteral("Rejected");
    case FileTransferState::Canceled:
        return QStringLiteral("Canceled");
    case FileTransferState::Failed:
        return QStringLiteral("Failed");
    }
    return QString::number(static_cast<int>(state));
}

QString Line(const QString& relative, const CodedText& reason)
{
    return relative + QStringLiteral(" : ") + Localization::ReceivedTexts::Render(reason);
}

CodedText LinkNotEstablished()
{
    return CodedText(QStringLiteral("file_link_not_established"),
                     QStringLiteral("La liaison avec l'autre poste n'est pas établie."));
}

// A name from the other computer that may not become a folder or file name here.
bool IsUnusableName(const QString& name)
{
    return name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..");
}

} // namespace

// The working state of one CopyAsync call.
struct FileCopier::Job {
    QStringList failures;
    QHash<QString, QString> folders; // relative path -> target folder
    ListingCache cache;
    QStringList failedFolders;
    QSet<QString> incomplete;
    std::optional<ConflictAnswer> remembered;
    qint32 copied = 0;
    qint32 skipped = 0;

    CopyOutcome Outcome(bool canceled) const { return CopyOutcome{copied, skipped, failures, canceled}; }
};

FileCopier::ProgressState::ProgressState(qint32 files, qint64 bytes) : files_(files), bytes_(bytes) {}

void FileCopier::ProgressState::Start()
{
    const std::lock_guard guard(lock_);
    current_ = 0;
}

void FileCopier::ProgressState::Current(qint64 bytes)
{
    const std::lock_guard guard(lock_);
    current_ = bytes;
}

void FileCopier::ProgressState::Complete(qint64 size)
{
    const std::lock_guard guard(lock_);
    ++filesDone_;
    bytesDone_ += size;
    current_ = 0;
}

CopyProgress FileCopier::ProgressState::Snapshot(std::optional<QString> current, bool reconnecting) const
{
    const std::lock_guard guard(lock_);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const qint64 done = bytesDone_ + current_;
    return CopyProgress{
        files_,      filesDone_,         bytes_,
        done,        std::move(current), elapsed > 0.5 ? static_cast<double>(done) / elapsed : 0.0,
        reconnecting};
}

FileCopier::FileCopier(std::shared_ptr<IFileSide> local, std::shared_ptr<ClientFileSide> client,
                       ReconnectFunction reconnect, ConflictFunction conflict, Core::TimeSource& time)
    : local_(std::move(local)), client_(std::move(client)), reconnect_(std::move(reconnect)),
      conflict_(std::move(conflict)), time_(time)
{
    if (!local_) {
        throw Core::ArgumentError("local");
    }
    if (!client_) {
        throw Core::ArgumentError("client");
    }
}

QString FileCopier::ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString FileCopier::LastOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

void FileCopier::MarkIncomplete(QSet<QString>& incomplete, const QString& relative)
{
    for (QString path = relative; !path.isEmpty(); path = ParentOf(path)) {
        incomplete.insert(path);
    }
}

void FileCopier::Report(const ProgressState& progress, std::optional<QString> current, bool reconnecting)
{
    Progress.Raise(*this, progress.Snapshot(std::move(current), reconnecting));
}

bool FileCopier::IsLocal(const IFileSide& side) const
{
    return &side == local_.get();
}

QCoro::Task<CopyOutcome> FileCopier::CopyAsync(QList<FolderEntry> items, bool toClient, QString targetFolder,
                                               bool move, std::stop_token stop)
{
    if (targetFolder.isEmpty()) {
        throw Core::ArgumentError("targetFolder");
    }
    IFileSide& source = toClient ? static_cast<IFileSide&>(*local_) : static_cast<IFileSide&>(*client_);
    Job job;

    // Plan: every chosen file, every chosen folder followed by what its walk found.
    QList<CopyStep> steps;
    for (const FolderEntry& item : items) {
        if (item.IsFile) {
            steps.append(CopyStep{item.Name, item.Path, true, item.Size, item.Modified});
            continue;
        }
        FolderListing walk;
        try {
            walk = co_await source.WalkAsync(item.Path, stop);
        } catch (const Core::OperationCanceledException&) {
            if (!stop.stop_requested()) {
                throw;
            }
            co_return job.Outcome(true);
        }
        if (walk.Error) {
            // A walk that failed on a folder inside the item names it.
            QString where = item.Name;
            if (walk.Folder && walk.Folder->startsWith(item.Path + u'/')) {
                where += walk.Folder->mid(item.Path.size());
            }
            job.failures.append(Line(where, *walk.Error));
            continue;
        }
        steps.append(CopyStep{item.Name, item.Path, false, 0, item.Modified});
        for (const FolderEntry& entry : walk.Entries) {
            steps.append(CopyStep{item.Name + u'/' + entry.Name, entry.Path, entry.IsFile, entry.Size,
                                  entry.Modified});
        }
    }
    qint32 files = 0;
    qint64 bytes = 0;
    for (const CopyStep& step : steps) {
        if (step.IsFile) {
            ++files;
            bytes += step.Size;
        }
    }
    ProgressState progress(files, bytes);
    Report(progress, std::nullopt, false);
    job.folders.insert(QString(), targetFolder);

    try {
        for (const CopyStep& step : steps) {
            if (stop.stop_requested()) {
                throw Core::OperationCanceledException();
            }
            bool passedOver = false;
            for (const QString& failed : job.failedFolders) {
                if (step.Relative.startsWith(failed + u'/')) {
                    passedOver = true;
                    break;
                }
            }
            if (passedOver) {
                continue;
            }
            IFileSide& target =
                toClient ? static_cast<IFileSide&>(*client_) : static_cast<IFileSide&>(*local_);
            const QString name = LastOf(step.Relative);
            const auto folder = job.folders.constFind(ParentOf(step.Relative));
            if (folder == job.folders.constEnd() || IsUnusableName(name)) {
                // The walk names every folder before what it holds; an entry whose folder has no target is
                // a walk that broke that rule (or a name that cannot be one), never silently dropped.
                const CodedText reason = folder == job.folders.constEnd()
                                             ? LocalFileSide::OperationFailed(ParentOf(step.Relative))
                                             : LocalFileSide::NameInvalid();
                job.failures.append(Line(step.Relative, reason));
                if (step.IsFile) {
                    progress.Complete(step.Size);
                    Report(progress, std::nullopt, false);
                } else {
                    job.failedFolders.append(step.Relative);
                }
                MarkIncomplete(job.incomplete, step.Relative);
                continue;
            }
            const QString targetFolderOfStep = *folder;
            if (client_->Engine()->IsClosed()) {
                co_await ReconnectAsync(progress, step.Relative, stop);
            }
            if (!step.IsFile) {
                IFileSide* side = toClient ? client_.get() : local_.get();
                EnsuredFolder ensured =
                    co_await EnsureFolderAsync(*side, targetFolderOfStep, name, job.cache, stop);
                if (IsLinkLoss(ensured.Result.Error) &&
                    co_await ReconnectAsync(progress, step.Relative, stop)) {
                    side = toClient ? client_.get() : local_.get();
                    ensured = co_await EnsureFolderAsync(*side, targetFolderOfStep, name, job.cache, stop);
                }
                if (!ensured.Result.Error) {
                    // A side that made the folder without saying where made it under the name asked for.
                    const QString made =
                        ensured.Result.Path.value_or(toClient ? SidePaths::Combine(targetFolderOfStep, name)
                                                              : targetFolderOfStep + u'/' + name);
                    job.folders.insert(step.Relative, made);
                    // Only a folder this job made is known to be empty; one that was there is listed.
                    if (ensured.Created && !job.cache.contains(made)) {
                        job.cache.insert(made, FolderTable());
                    }
                } else {
                    job.failures.append(Line(step.Relative, *ensured.Result.Error));
                    job.failedFolders.append(step.Relative);
                    MarkIncomplete(job.incomplete, step.Relative);
                }
                continue;
            }

            const std::optional<FolderEntry> existing =
                co_await FindAsync(target, targetFolderOfStep, name, job.cache, stop);
            bool overwrite = false;
            if (existing) {
                ConflictAnswer answer;
                if (job.remembered) {
                    answer = *job.remembered;
                } else {
                    answer = co_await AskAsync(
                        FileConflict{name, targetFolderOfStep, toClient, step.Size, step.Modified,
                                     existing->IsFile ? std::optional<qint64>(existing->Size) : std::nullopt,
                                     existing->Modified});
                    if (answer.ForAll) {
                        job.remembered = answer;
                    }
                }
                if (answer.Choice == ConflictChoice::Cancel) {
                    co_return job.Outcome(true);
                }
                if (answer.Choice == ConflictChoice::Skip) {
                    ++job.skipped;
                    progress.Complete(step.Size);
                    Report(progress, std::nullopt, false);
                    MarkIncomplete(job.incomplete, step.Relative);
                    continue;
                }
                overwrite = answer.Choice == ConflictChoice::Replace && existing->IsFile;
            }
            const QUuid id = QUuid::createUuid();
            TransferEnd end =
                co_await TransferAsync(step, toClient, targetFolderOfStep, overwrite, progress, id, stop);
            for (int retries = 0;
                 end.State != FileTransferState::Completed && IsLinkLoss(end.Error) && retries < MaxRetries;
                 ++retries) {
                if (!co_await ReconnectAsync(progress, step.Relative, stop)) {
                    break;
                }
                end =
                    co_await TransferAsync(step, toClient, targetFolderOfStep, overwrite, progress, id, stop);
            }
            if (end.State == FileTransferState::Completed) {
                ++job.copied;
                // The folder's cached listing learns the new file instead of being listed again.
                const auto cached = job.cache.find(targetFolderOfStep);
                if (cached != job.cache.end()) {
                    const QString saved = end.SavedAs.value_or(FileNames::Sanitize(name));
                    const QString path = toClient ? SidePaths::Combine(targetFolderOfStep, saved)
                                                  : targetFolderOfStep + u'/' + saved;
                    cached->insert(saved.toCaseFolded(),
                                   FolderEntry{saved, path, true, step.Size, step.Modified});
                }
                if (move) {
                    if (const auto reason = co_await DeleteSourceAsync(source, step.Path, stop)) {
                        job.failures.append(Line(step.Relative, *reason));
                        MarkIncomplete(job.incomplete, step.Relative);
                    }
                }
                continue;
            }
            job.failures.append(Line(
                step.Relative, end.Error.value_or(LocalFileSide::OperationFailed(StateName(end.State)))));
            progress.Complete(step.Size);
            Report(progress, std::nullopt, false);
            MarkIncomplete(job.incomplete, step.Relative);
        }
    } catch (const Core::OperationCanceledException&) {
        if (!stop.stop_requested()) {
            throw;
        }
        co_return job.Outcome(true);
    }

    if (move) {
        // Every file is copied by now: a stop during the removal of the emptied folders ends the job as
        // stopped with its counts, like one between files.
        try {
            for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
                if (it->IsFile || job.incomplete.contains(it->Relative)) {
                    continue;
                }
                co_await DeleteSourceFolderAsync(source, it->Path, stop);
            }
        } catch (const Core::OperationCanceledException&) {
            if (!stop.stop_requested()) {
                throw;
            }
            co_return job.Outcome(true);
        }
    }
    co_return job.Outcome(false);
}

bool FileCopier::IsLinkLoss(const std::optional<CodedText>& reason) const
{
    if (!reason) {
        return false;
    }
    const QString& code = reason->Code();
    if (code == QStringLiteral("file_link_lost") || code == QStringLiteral("file_link_not_established") ||
        code == QStringLiteral("file_link_closed") || code == QStringLiteral("file_exchange_interrupted") ||
        code == QStringLiteral("folders_link_not_established")) {
        return true;
    }
    return code == ClientFileSide::NotResponding().Code() && client_->Engine()->IsClosed();
}

QCoro::Task<bool> FileCopier::ReconnectAsync(ProgressState& progress, QString relative, std::stop_token stop)
{
    if (gaveUp_ || !reconnect_) {
        co_return false;
    }
    Report(progress, relative, true);
    std::shared_ptr<ClientFileSide> side = co_await reconnect_(client_, stop);
    if (side && side->Engine() != client_->Engine()) {
        client_ = std::move(side);
        Report(progress, relative, false);
        co_return true;
    }
    gaveUp_ = true;
    co_return false;
}

namespace {

// What one transfer attempt watches: the engine's Changed handler and the attempt share it.
struct TransferWatch {
    std::mutex lock;
    std::optional<QUuid> id;
    Core::AsyncPromise<std::shared_ptr<FileTransfer>> done;
};

} // namespace

QCoro::Task<FileCopier::TransferEnd> FileCopier::TransferAsync(CopyStep step, bool toClient,
                                                               QString targetFolder, bool overwrite,
                                                               ProgressState& progress, QUuid id,
                                                               std::stop_token stop)
{
    const std::shared_ptr<FileTransferEngine> engine = client_->Engine();
    auto watch = std::make_shared<TransferWatch>();
    const QString relative = step.Relative;
    ProgressState* totals = &progress;
    Core::Subscription changes = engine->Changed.Subscribe(
        [this, watch, relative, totals](FileTransferEngine&, const std::shared_ptr<FileTransfer>& transfer) {
            {
                const std::lock_guard guard(watch->lock);
                if (!watch->id || transfer->Id() != *watch->id) {
                    return;
                }
            }
            if (transfer->IsActive()) {
                totals->Current(transfer->Transferred());
                Report(*totals, relative, false);
            } else {
                watch->done.SetValue(transfer);
            }
        });
    progress.Start();
    Report(progress, relative, false);

    std::shared_ptr<FileTransfer> transfer;
    try {
        if (toClient) {
            transfer = engine->Send(step.Path, std::nullopt, targetFolder, id, overwrite);
        } else {
            // The name from the other computer becomes a local name only through Sanitize, which keeps
            // the part after its last slash or backslash.
            const QString safeName = FileNames::Sanitize(LastOf(step.Path));
            const QString localPath = dynamic_cast<LocalFileSide*>(local_.get()) != nullptr
                                          ? targetFolder + u'/' + safeName
                                          : SidePaths::Combine(targetFolder, safeName);
            Transport::Files::FileFetch fetch;
            try {
                fetch = co_await Core::WithTimeout(time_, FetchLimit, stop, [&](std::stop_token inner) {
                    return engine->FetchAsync(step.Path, localPath, overwrite, id, inner);
                });
            } catch (const Core::TimeoutException&) {
                co_return TransferEnd::Failed(ClientFileSide::NotResponding());
            }
            if (fetch.Error) {
                co_return TransferEnd::Failed(*fetch.Error);
            }
            for (const auto& known : engine->Transfers()) {
                if (known->Id() == fetch.Id) {
                    transfer = known;
                    break;
                }
            }
            if (!transfer) {
                co_return TransferEnd::Failed(LinkNotEstablished());
            }
        }
    } catch (const Core::InvalidOperationError& error) {
        co_return TransferEnd::Failed(LocalFileSide::OperationFailed(Core::MessageOf(error)));
    } catch (const Transport::Files::FileIoError& error) {
        co_return TransferEnd::Failed(LocalFileSide::OperationFailed(error.Message()));
    } catch (const Transport::Files::FileNotFoundError& error) {
        co_return TransferEnd::Failed(LocalFileSide::OperationFailed(Core::MessageOf(error)));
    }

    {
        const std::lock_guard guard(watch->lock);
        watch->id = transfer->Id();
    }
    if (!transfer->IsActive()) {
        watch->done.SetValue(transfer);
    }
    const QUuid transferId = transfer->Id();
    std::weak_ptr<FileTransferEngine> weakEngine = engine;
    std::stop_callback cancelOnStop(stop, [weakEngine, transferId] {
        if (const auto alive = weakEngine.lock()) {
            alive->Cancel(transferId);
        }
    });
    // An offer the other computer never answers would hold the job for good: it is called off after
    // OfferLimit, once the transfer is still only offered.
    auto unanswered = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Core::TimerHandle> offerTimer;
    if (toClient && transfer->IsActive()) {
        offerTimer = time_.StartTimer(OfferLimit, [weakEngine, transfer, unanswered] {
            if (transfer->State() != FileTransferState::Offered) {
                return;
            }
            *unanswered = true;
            if (const auto alive = weakEngine.lock()) {
                alive->Cancel(transfer->Id());
            }
        });
    }
    const std::shared_ptr<FileTransfer> final = co_await watch->done.WaitAsync();
    offerTimer.reset();
    changes.Reset();
    if (final->State() == FileTransferState::Completed) {
        progress.Complete(step.Size);
        Report(progress, std::nullopt, false);
    }
    if (stop.stop_requested()) {
        throw Core::OperationCanceledException();
    }
    if (*unanswered && final->State() == FileTransferState::Canceled) {
        co_return TransferEnd::Failed(ClientFileSide::NotResponding());
    }
    std::optional<QString> savedAs;
    if (final->State() == FileTransferState::Completed) {
        if (const auto saved = final->SavedAs()) {
            savedAs = SidePaths::NameOf(*saved);
        } else if (!toClient) {
            if (const auto path = final->Path()) {
                savedAs = SidePaths::NameOf(*path);
            }
        }
    }
    co_return TransferEnd{final->State(), final->Error(), savedAs};
}

QCoro::Task<std::optional<FolderEntry>> FileCopier::FindAsync(IFileSide& side, QString folder, QString name,
                                                              ListingCache& cache, std::stop_token stop)
{
    auto cached = cache.constFind(folder);
    FolderTable table;
    if (cached != cache.constEnd()) {
        table = *cached;
    } else {
        const FolderListing listing = co_await side.ListAsync(folder, stop);
        for (const FolderEntry& entry : listing.Entries) {
            const QString key = entry.Name.toCaseFolded();
            if (!table.contains(key)) {
                table.insert(key, entry);
            }
        }
        if (!listing.Error) {
            cache.insert(folder, table);
        }
    }
    for (const QString& candidate : {FileNames::Sanitize(name), name}) {
        const auto found = table.constFind(candidate.toCaseFolded());
        if (found != table.constEnd()) {
            co_return *found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<FileCopier::EnsuredFolder> FileCopier::EnsureFolderAsync(IFileSide& side, QString folder,
                                                                     QString name, ListingCache& cache,
                                                                     std::stop_token stop)
{
    const std::optional<FolderEntry> existing = co_await FindAsync(side, folder, name, cache, stop);
    if (existing && !existing->IsFile) {
        co_return EnsuredFolder{FileOperationResult{existing->Path, std::nullopt}, false};
    }
    FileOperationResult result = co_await side.CreateFolderAsync(folder, name, stop);
    cache.remove(folder);
    co_return EnsuredFolder{std::move(result), !result.Error};
}

QCoro::Task<std::optional<CodedText>> FileCopier::DeleteSourceAsync(IFileSide& side, QString path,
                                                                    std::stop_token stop)
{
    const bool local = IsLocal(side);
    FileOperationResult result = co_await side.DeleteAsync(path, local, stop);
    if (!local && result.Error && result.Error->Code() == QStringLiteral("trash_unavailable")) {
        result = co_await side.DeleteAsync(path, true, stop);
    }
    co_return result.Error;
}

QCoro::Task<void> FileCopier::DeleteSourceFolderAsync(IFileSide& side, QString path, std::stop_token stop)
{
    if (!IsLocal(side) || dynamic_cast<LocalFileSide*>(&side) == nullptr) {
        // A folder goes to the trash only once a listing shows it empty: a file that arrived in it since,
        // or one the walk did not see, keeps it where it is.
        const FolderListing listing = co_await side.ListAsync(path, stop);
        if (listing.Error || !listing.Entries.isEmpty()) {
            co_return;
        }
        co_await side.DeleteAsync(path, IsLocal(side), stop);
        co_return;
    }
    if (const auto failure = co_await LocalFileSide::RemoveEmptyFolderAsync(path)) {
        Core::Trace(QStringLiteral("Dossier déplacé laissé en place : ") + *failure);
    }
}

QCoro::Task<ConflictAnswer> FileCopier::AskAsync(FileConflict conflict)
{
    if (!conflict_) {
        co_return ConflictAnswer::Default();
    }
    co_return co_await conflict_(std::move(conflict));
}

} // namespace Tarnivex::Files
