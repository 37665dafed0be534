/*
 * Copies or moves chosen files and folders between this computer and the other one. CopyAsync
 * walks the choice into a flat list of steps and handles them in order: it makes folders at the
 * target and launches files as overlapping transfers, which FinishOldestAsync settles from the
 * front of a queue. Job carries the state between these steps, and FinishAllAsync is the barrier
 * wherever a step depends on earlier files. ReconnectAsync may replace client_ during a wait, so
 * sides and engines are read again afterwards. Progress also arrives from the engine's thread,
 * which is why the counts and reports have locks.
 */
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
#include <deque>
#include <optional>
#include <stop_token>

namespace Tarnivex::Files {

using Transport::Files::FileNames;
using Transport::Files::FileTransfer;
using Transport::Files::FileTransferEngine;
using Transport::Files::FileTransferState;

namespace {

// Gives the reason in the failure line of a transfer that ended without an error of its own.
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

// IsLinkLoss accepts this code, so a file that fails with it is tried again.
CodedText LinkNotEstablished()
{
    return CodedText(QStringLiteral("file_link_not_established"),
                     QStringLiteral("La liaison avec l'autre poste n'est pas établie."));
}

// A name from the other computer that may not become a folder or file name here.
bool IsUnusableName(const QString& name)
{
    // The two dot names would point at the target folder itself or its parent. An empty name comes
    // from a path that ends in a slash, as LastOf("a/") is empty.
    return name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..");
}

} // namespace

// A file whose transfer runs while the job goes on with the next ones.
struct FileCopier::InFlight {
    CopyStep step;
    QString folder;
    bool overwrite = false;
    // Stays the same over all attempts of the file, so a retry goes on with the same progress
    // entry and Complete finds it.
    QUuid id;
    // The engine the attempt runs on: a loss on an engine already replaced needs no new reconnect.
    std::shared_ptr<FileTransferEngine> engine;
    QCoro::Task<TransferEnd> attempt;
};

// The working state of one CopyAsync call.
struct FileCopier::Job {
    bool toClient = false;
    bool move = false;
    // Points at a local of CopyAsync, so no attempt may outlive that call's frame.
    ProgressState* progress = nullptr;
    std::stop_token stop;

    QStringList failures;
    QHash<QString, QString> folders; // relative path -> target folder
    // Target folder -> its entries by case-folded name. A folder without an entry here has to be
    // listed before a name can be looked up in it.
    ListingCache cache;
    // Relative paths of folders that got no target. What lies below them is passed over, so one
    // failure gives one line instead of one for each file inside.
    QStringList failedFolders;
    // Relative paths whose source has to stay during a move: what was skipped or failed, with
    // every folder above it.
    QSet<QString> incomplete;
    std::optional<ConflictAnswer> remembered;
    qint32 copied = 0;
    qint32 skipped = 0;

    // In plan order; their target names (folder, then the name folded) are taken until they end.
    std::deque<InFlight> inFlight;
    // The sum of the planned sizes in the queue; Launch adds to it and FinishOldestAsync takes
    // away.
    qint64 inFlightBytes = 0;
    QMultiHash<QString, QString> inFlightNames;

    CopyOutcome Outcome(bool canceled) const { return CopyOutcome{copied, skipped, failures, canceled}; }

    // Whether a file in flight may arrive under `name` in `folder`.
    bool Arriving(const QString& folder, const QString& name) const
    {
        // Both spellings are asked for because Launch enters both: the sanitized one, under which
        // a file is saved, and the one the source gave.
        return inFlightNames.contains(folder, FileNames::Sanitize(name).toCaseFolded()) ||
               inFlightNames.contains(folder, name.toCaseFolded());
    }
    int inFlightFiles = MaxInFlightFiles;

    // An empty queue takes a file of whatever size, so one larger than MaxInFlightBytes still
    // goes, alone. This also ends the waiting loop in CopyAsync at the latest when nothing is left
    // to finish.
    bool HasRoomFor(qint64 size) const
    {
        return inFlight.empty() || (static_cast<int>(inFlight.size()) < inFlightFiles &&
                                    inFlightBytes + size <= MaxInFlightBytes);
    }
};

FileCopier::ProgressState::ProgressState(qint32 files, qint64 bytes) : files_(files), bytes_(bytes) {}

void FileCopier::ProgressState::Start(const QUuid& transfer)
{
    const std::lock_guard guard(lock_);
    // A retry replaces the old value by zero, so the bytes moved by a lost attempt are not counted
    // twice.
    current_.insert(transfer, 0);
}

void FileCopier::ProgressState::Current(const QUuid& transfer, qint64 bytes)
{
    const std::lock_guard guard(lock_);
    // A report that comes after its transfer was counted done adds nothing.
    const auto it = current_.find(transfer);
    if (it != current_.end()) {
        *it = bytes;
    }
}

// Adds the full size and drops the partial count under one lock; a snapshot between the two would
// count the file double or not at all. Files that never started a transfer, such as skipped ones,
// come without an id.
void FileCopier::ProgressState::Complete(qint64 size, const std::optional<QUuid>& transfer)
{
    const std::lock_guard guard(lock_);
    ++filesDone_;
    bytesDone_ += size;
    if (transfer) {
        current_.remove(*transfer);
    }
}

CopyProgress FileCopier::ProgressState::Snapshot(std::optional<QString> current, bool reconnecting) const
{
    const std::lock_guard guard(lock_);
    // In the first half second the rate is reported as 0, which leaves the remaining time absent,
    // since so short a time says little. Later it is the average since the start: 700 bytes
    // finished plus 100 and 200 in flight after 2 seconds give 500 per second.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    qint64 done = bytesDone_;
    for (const qint64 bytes : current_) {
        done += bytes;
    }
    return CopyProgress{
        files_,      filesDone_,         bytes_,
        done,        std::move(current), elapsed > 0.5 ? static_cast<double>(done) / elapsed : 0.0,
        reconnecting};
}

// Both functions may be empty: without reconnect a lost link is final, and without conflict
// AskAsync gives the default answer. The two sides are required.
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

// "a/b/c" gives "a/b" and "a" gives the empty string, the key under which CopyAsync stores the
// job's target folder.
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

// Walks up to the top: "a/b/c.txt" marks itself, "a/b" and "a". A move then leaves these source
// folders standing, since something in them was not moved.
void FileCopier::MarkIncomplete(QSet<QString>& incomplete, const QString& relative)
{
    for (QString path = relative; !path.isEmpty(); path = ParentOf(path)) {
        incomplete.insert(path);
    }
}

void FileCopier::Report(const ProgressState& progress, std::optional<QString> current, bool reconnecting)
{
    // Reports come from this thread and the engine's: each is raised before a later snapshot is taken, so
    // that a subscriber never sees the counts go back.
    const std::lock_guard guard(reportLock_);
    // Subscribers run with the lock held, so a slow one holds up the reports of all transfers.
    Progress.Raise(*this, progress.Snapshot(std::move(current), reconnecting));
}

// Sending to the client reads from the local side, otherwise from the client's. The reference
// follows what client_ holds at the moment, so it has to be fetched again after a reconnect.
IFileSide& FileCopier::SourceSide(bool toClient) const
{
    return toClient ? static_cast<IFileSide&>(*local_) : static_cast<IFileSide&>(*client_);
}

IFileSide& FileCopier::TargetSide(bool toClient) const
{
    return SourceSide(!toClient);
}

bool FileCopier::IsLocal(const IFileSide& side) const
{
    return &side == local_.get();
}

// Runs one whole job. Trouble with a single file or folder becomes a failure line and the job goes
// on; a stop or a Cancel answer returns the counts so far with Canceled set; other exceptions
// reach the caller. The arguments are taken by value because they must live through the
// suspensions.
QCoro::Task<CopyOutcome> FileCopier::CopyAsync(QList<FolderEntry> items, bool toClient, QString targetFolder,
                                               bool move, std::stop_token stop)
{
    if (targetFolder.isEmpty()) {
        throw Core::ArgumentError("targetFolder");
    }
    IFileSide& source = SourceSide(toClient);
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
            // A cancellation that this job's stop did not ask for is an error and goes to the
            // caller.
            if (!stop.stop_requested()) {
                throw;
            }
            co_return job.Outcome(true);
        }
        if (walk.Error) {
            // A walk that failed on a folder inside the item names it.
            QString where = item.Name;
            // For an item "docs" at "/home/docs", a failure in "/home/docs/old" is reported as
            // "docs/old". The added slash keeps a sibling such as "/home/docs2" from matching.
            if (walk.Folder && walk.Folder->startsWith(item.Path + u'/')) {
                where += walk.Folder->mid(item.Path.size());
            }
            job.failures.append(Line(where, *walk.Error));
            // Nothing of a folder whose walk failed is planned, not even the entries found up to
            // then.
            continue;
        }
        steps.append(CopyStep{item.Name, item.Path, false, 0, item.Modified});
        for (const FolderEntry& entry : walk.Entries) {
            // An entry "old/a.txt" of the item "docs" becomes "docs/old/a.txt"; ParentOf later
            // finds its target folder by this path and LastOf its name.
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
    // Items chosen directly have an empty parent path and find their target through this entry.
    job.folders.insert(QString(), targetFolder);
    job.toClient = toClient;
    job.move = move;
    job.progress = &progress;
    job.inFlightFiles = inFlightFiles_;
    job.stop = stop;

    // An error or a stop out of the steps still waits for the files in flight: they write into this frame.
    std::exception_ptr failure;
    bool stopped = false;
    try {
        for (const CopyStep& step : steps) {
            if (stop.stop_requested()) {
                // Thrown instead of returned, so that a stop here takes the same way out as one
                // during a wait and the files in flight are ended first.
                throw Core::OperationCanceledException();
            }
            bool passedOver = false;
            for (const QString& failed : job.failedFolders) {
                // With "docs/old" failed, "docs/old/a.txt" is passed over but "docs/older.txt" is
                // not.
                if (step.Relative.startsWith(failed + u'/')) {
                    passedOver = true;
                    break;
                }
            }
            if (passedOver) {
                continue;
            }
            const QString name = LastOf(step.Relative);
            const auto folder = job.folders.constFind(ParentOf(step.Relative));
            if (folder == job.folders.constEnd() || IsUnusableName(name)) {
                // Settling the earlier files first keeps the failure lines in plan order.
                co_await FinishAllAsync(job);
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
            // A folder changes what later files find at the target: the files before it end first.
            if (!step.IsFile) {
                co_await FinishAllAsync(job);
            }
            if (client_->Engine()->IsClosed()) {
                // The files in flight meet the loss first and reconnect in their order.
                co_await FinishAllAsync(job);
                // Asked again because finishing the files may already have brought a new link. If
                // no reconnect succeeds, the step still goes on and meets the loss itself.
                if (client_->Engine()->IsClosed()) {
                    co_await ReconnectAsync(progress, step.Relative, stop);
                }
            }
            if (!step.IsFile) {
                IFileSide* side = &TargetSide(toClient);
                EnsuredFolder ensured =
                    co_await EnsureFolderAsync(*side, targetFolderOfStep, name, job.cache, stop);
                // One second try, on the new link. The side has to be fetched anew because the
                // reconnect replaced client_, and the old pointer would lead to the lost link.
                if (IsLinkLoss(ensured.Result.Error) &&
                    co_await ReconnectAsync(progress, step.Relative, stop)) {
                    side = &TargetSide(toClient);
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
                        // The empty table spares the listing: without it the first file in the new
                        // folder would wait for all files in flight and ask the target for its
                        // content.
                        job.cache.insert(made, FolderTable());
                    }
                } else {
                    job.failures.append(Line(step.Relative, *ensured.Result.Error));
                    job.failedFolders.append(step.Relative);
                    MarkIncomplete(job.incomplete, step.Relative);
                }
                continue;
            }

            // The target folder is listed, and a name is looked up, with every file before it there.
            if (!job.cache.contains(targetFolderOfStep) || job.Arriving(targetFolderOfStep, name)) {
                co_await FinishAllAsync(job);
            }
            IFileSide& target = TargetSide(toClient);
            const std::optional<FolderEntry> existing =
                co_await FindAsync(target, targetFolderOfStep, name, job.cache, stop);
            bool overwrite = false;
            if (existing) {
                // A question, and what its answer does, comes after every file before it has ended.
                co_await FinishAllAsync(job);
                ConflictAnswer answer;
                if (job.remembered) {
                    answer = *job.remembered;
                } else {
                    answer = co_await AskAsync(
                        FileConflict{name, targetFolderOfStep, toClient, step.Size, step.Modified,
                                     existing->IsFile ? std::optional<qint64>(existing->Size) : std::nullopt,
                                     existing->Modified});
                    if (answer.ForAll) {
                        // Kept for this job alone; later conflicts take it without asking.
                        job.remembered = answer;
                    }
                }
                // The queue was emptied before the question, so leaving from inside the try leaves
                // no transfer behind that still uses this frame.
                if (answer.Choice == ConflictChoice::Cancel) {
                    co_return job.Outcome(true);
                }
                if (answer.Choice == ConflictChoice::Skip) {
                    // A skipped file counts as done at its full size, so the progress can still
                    // reach its total, and in a move its source and the folders above it stay.
                    ++job.skipped;
                    progress.Complete(step.Size);
                    Report(progress, std::nullopt, false);
                    MarkIncomplete(job.incomplete, step.Relative);
                    continue;
                }
                // Stays off for KeepBoth, and for Replace when the existing entry is a folder: a
                // file does not ask to replace a folder.
                overwrite = answer.Choice == ConflictChoice::Replace && existing->IsFile;
            }
            while (!job.HasRoomFor(step.Size)) {
                co_await FinishOldestAsync(job);
            }
            Launch(job, step, targetFolderOfStep, overwrite, QUuid::createUuid());
        }
        // Inside the try, so that an error or a stop while the last files finish is handled like
        // one in the loop.
        co_await FinishAllAsync(job);
    } catch (const Core::OperationCanceledException&) {
        if (stop.stop_requested()) {
            stopped = true;
        } else {
            // Recorded like other exceptions: a cancellation without this job's stop is not the
            // user's wish.
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A catch block cannot contain co_await, so the handlers above merely note what happened and
    // the waiting is done here.
    if (stopped || failure) {
        co_await AbandonAsync(job);
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return job.Outcome(true);
    }

    if (move) {
        // Every file is copied by now: a stop during the removal of the emptied folders ends the job as
        // stopped with its counts, like one between files.
        try {
            // Backwards, because a folder stands before its content in the plan: "docs/old" has to
            // be gone before "docs" can be empty.
            for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
                if (it->IsFile || job.incomplete.contains(it->Relative)) {
                    continue;
                }
                co_await DeleteSourceFolderAsync(SourceSide(toClient), it->Path, stop);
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

// Takes the names and bytes before starting the attempt and queues it for FinishOldestAsync. The
// step is copied into the attempt first and moved into the queue afterwards. Nothing suspends
// between reading the engine here and TransferAsync reading it, so both hold the same one.
void FileCopier::Launch(Job& job, CopyStep step, QString targetFolder, bool overwrite, QUuid id)
{
    const QString name = LastOf(step.Relative);
    job.inFlightNames.insert(targetFolder, FileNames::Sanitize(name).toCaseFolded());
    job.inFlightNames.insert(targetFolder, name.toCaseFolded());
    job.inFlightBytes += step.Size;
    std::shared_ptr<FileTransferEngine> engine = client_->Engine();
    // The attempt runs at once up to its first wait: the offer or the fetch is on its way when it returns.
    QCoro::Task<TransferEnd> attempt =
        TransferAsync(step, job.toClient, targetFolder, overwrite, *job.progress, id, job.stop);
    job.inFlight.push_back(InFlight{std::move(step), std::move(targetFolder), overwrite, id,
                                    std::move(engine), std::move(attempt)});
}

namespace {

// Undoes both entries made by Launch. It cannot take another file's claim with it, since CopyAsync
// waits for a file of the same name before launching the next.
void Release(QMultiHash<QString, QString>& names, const QString& folder, const QString& name)
{
    names.remove(folder, FileNames::Sanitize(name).toCaseFolded());
    names.remove(folder, name.toCaseFolded());
}

} // namespace

// Waits for the front file, tries it again after a lost link and then settles its counts, the
// cached listing and, in a move, its source. Working from the front keeps the failures in plan
// order even when later files end sooner.
QCoro::Task<void> FileCopier::FinishOldestAsync(Job& job)
{
    // Taken out before the wait, so AbandonAsync does not meet this entry again if the wait
    // throws. Its bytes are given back early, but CopyAsync launches nothing until this call
    // returns.
    InFlight entry = std::move(job.inFlight.front());
    job.inFlight.pop_front();
    job.inFlightBytes -= entry.step.Size;
    const CopyStep& step = entry.step;
    const QString name = LastOf(step.Relative);
    // The name stays taken until the file has a place in the cached listing or has failed for good.
    struct NameRelease {
        Job& job;
        const QString& folder;
        const QString& name;
        // Runs on the failure path and when a wait throws as well. The object is declared after
        // the entry and the name, so it is destroyed while both are still there.
        ~NameRelease() { Release(job.inFlightNames, folder, name); }
    } release{job, entry.folder, name};

    TransferEnd end = co_await std::move(entry.attempt);
    // After the first attempt come at most MaxRetries more, and solely for a lost link; another
    // failure is final at once.
    for (int retries = 0;
         end.State != FileTransferState::Completed && IsLinkLoss(end.Error) && retries < MaxRetries;
         ++retries) {
        // A file that lost an engine already replaced (by the reconnect of a file before it) goes again on
        // the new link at once.
        if (entry.engine == client_->Engine()) {
            const bool reconnected = co_await ReconnectAsync(*job.progress, step.Relative, job.stop);
            if (!reconnected) {
                // The error of the last attempt stays in end and becomes the failure line below.
                break;
            }
        }
        // Noted before the new attempt, so that a further loss is compared with the engine that
        // attempt really used.
        entry.engine = client_->Engine();
        end = co_await TransferAsync(step, job.toClient, entry.folder, entry.overwrite, *job.progress,
                                     entry.id, job.stop);
    }
    if (end.State == FileTransferState::Completed) {
        ++job.copied;
        job.progress->Complete(step.Size, entry.id);
        Report(*job.progress, std::nullopt, false);
        // The folder's cached listing learns the new file instead of being listed again.
        const auto cached = job.cache.find(entry.folder);
        if (cached != job.cache.end()) {
            // The name reported by the transfer comes first: a later file has to collide with the
            // name that really exists in the folder, which may not be the one asked for.
            const QString saved = end.SavedAs.value_or(FileNames::Sanitize(name));
            const QString path =
                job.toClient ? SidePaths::Combine(entry.folder, saved) : entry.folder + u'/' + saved;
            cached->insert(saved.toCaseFolded(), FolderEntry{saved, path, true, step.Size, step.Modified});
        }
        if (job.move) {
            // Noted before the wait: if the engine is a different one afterwards, the second try
            // uses it without another reconnect.
            const std::shared_ptr<FileTransferEngine> deletingOn = client_->Engine();
            std::optional<CodedText> reason =
                co_await DeleteSourceAsync(SourceSide(job.toClient), step.Path, job.stop);
            // Files that arrived before a loss wait here for their deletion: on the customer's computer it
            // goes again through the next link (once), as a transfer after a loss would.
            if (reason && !job.toClient && IsLinkLoss(reason)) {
                bool again = client_->Engine() != deletingOn;
                if (!again) {
                    again = co_await ReconnectAsync(*job.progress, step.Relative, job.stop);
                }
                if (again) {
                    reason = co_await DeleteSourceAsync(SourceSide(job.toClient), step.Path, job.stop);
                }
            }
            // The file still counts as copied, since it arrived. The line tells that its source
            // remains, and the mark keeps the source folders above it.
            if (reason) {
                job.failures.append(Line(step.Relative, *reason));
                MarkIncomplete(job.incomplete, step.Relative);
            }
        }
        co_return;
    }
    // A transfer that ended without an error is described by its state, such as "Rejected".
    job.failures.append(
        Line(step.Relative, end.Error.value_or(LocalFileSide::OperationFailed(StateName(end.State)))));
    job.progress->Complete(step.Size, entry.id);
    Report(*job.progress, std::nullopt, false);
    MarkIncomplete(job.incomplete, step.Relative);
}

// The barrier of the job: afterwards the counts, failures and cached listings include every file
// launched before.
QCoro::Task<void> FileCopier::FinishAllAsync(Job& job)
{
    while (!job.inFlight.empty()) {
        co_await FinishOldestAsync(job);
    }
}

// Ends the files in flight after a stop or an error. All are canceled before the first wait, so
// they wind down together, and each is awaited because its attempt holds a pointer to the progress
// in CopyAsync's frame.
QCoro::Task<void> FileCopier::AbandonAsync(Job& job)
{
    for (const InFlight& entry : job.inFlight) {
        entry.engine->Cancel(entry.id);
    }
    while (!job.inFlight.empty()) {
        InFlight entry = std::move(job.inFlight.front());
        job.inFlight.pop_front();
        try {
            co_await std::move(entry.attempt);
        } catch (...) {
            // The job already ends with its stop or its first error.
        }
    }
    job.inFlightBytes = 0;
    job.inFlightNames.clear();
}

// Decides whether a new link could help. The listed codes count by themselves; a missing answer
// counts when the engine is closed as well, since on an open link the other computer is just not
// responding and a reconnect would not be the cure.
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

// Returns true after client_ has been replaced by a side with a different engine. The same engine
// coming back counts as a failure, because a retry would meet the same lost link.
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
    // Remembered beyond this file: the next ones fail at once instead of each waiting for another
    // reconnect.
    gaveUp_ = true;
    co_return false;
}

namespace {

// What one transfer attempt watches: the engine's Changed handler and the attempt share it.
struct TransferWatch {
    std::mutex lock;
    // Empty until the attempt knows its transfer; the handler ignores changes up to then.
    std::optional<QUuid> id;
    Core::AsyncPromise<std::shared_ptr<FileTransfer>> done;
};

} // namespace

// Makes one attempt: it offers the file or asks for it, then waits until the engine reports the
// end. Failures it expects come back as a TransferEnd for the caller to judge, while a stop is
// thrown.
QCoro::Task<FileCopier::TransferEnd> FileCopier::TransferAsync(CopyStep step, bool toClient,
                                                               QString targetFolder, bool overwrite,
                                                               ProgressState& progress, QUuid id,
                                                               std::stop_token stop)
{
    // Held for the whole attempt, so that a reconnect replacing client_ does not take the engine
    // away from a transfer still running on it.
    const std::shared_ptr<FileTransferEngine> engine = client_->Engine();
    auto watch = std::make_shared<TransferWatch>();
    const QString relative = step.Relative;
    ProgressState* totals = &progress;
    // Subscribed before the transfer exists, so that changes following right after the start are
    // not missed. The handler holds a bare pointer to the totals, which works because CopyAsync
    // waits for its attempts before its frame goes.
    Core::Subscription changes = engine->Changed.Subscribe(
        [this, watch, relative, totals](FileTransferEngine&, const std::shared_ptr<FileTransfer>& transfer) {
            {
                // The lock covers the comparison alone and is free again before Report calls the
                // subscribers.
                const std::lock_guard guard(watch->lock);
                if (!watch->id || transfer->Id() != *watch->id) {
                    return;
                }
            }
            if (transfer->IsActive()) {
                totals->Current(transfer->Id(), transfer->Transferred());
                Report(*totals, relative, false);
            } else {
                watch->done.SetValue(transfer);
            }
        });
    // Has to come before the transfer starts: Current drops bytes for an id it does not know.
    progress.Start(id);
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
                // Comes back as a failure; IsLinkLoss makes a retry of it if the engine is closed
                // too.
                co_return TransferEnd::Failed(ClientFileSide::NotResponding());
            }
            if (fetch.Error) {
                co_return TransferEnd::Failed(*fetch.Error);
            }
            // The answer to a fetch carries just an id, so the transfer is looked up among the
            // engine's own. If it is not there, the result is the error that leads to another
            // attempt.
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
    // The transfer may have ended before its id was set above, and the handler then ignored that
    // change. Without this check the wait below would never end.
    if (!transfer->IsActive()) {
        watch->done.SetValue(transfer);
    }
    const QUuid transferId = transfer->Id();
    std::weak_ptr<FileTransferEngine> weakEngine = engine;
    // If the stop was requested before, the callback runs at once in its constructor. The weak
    // pointer lets the engine go without waiting for the callback.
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
            // The flag is set before the cancel because the end may be reported at once, and the
            // attempt reads the flag to tell this cancel from others.
            if (const auto alive = weakEngine.lock()) {
                alive->Cancel(transfer->Id());
            }
        });
    }
    const std::shared_ptr<FileTransfer> final = co_await watch->done.WaitAsync();
    offerTimer.reset();
    changes.Reset();
    // A stop takes precedence over how the transfer ended.
    if (stop.stop_requested()) {
        throw Core::OperationCanceledException();
    }
    // Both are needed: the timer may have fired just as the transfer ended in another way, and
    // then that end holds.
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

// Looks a name up without regard to case, so "Report.PDF" meets "report.pdf". The folder is listed
// on first use and answered from the cache afterwards.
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
            // If the folder holds names that differ in case alone, the first one listed stands for
            // them.
            if (!table.contains(key)) {
                table.insert(key, entry);
            }
        }
        // A failed listing is not kept, so the next lookup asks again instead of taking the folder
        // for empty.
        if (!listing.Error) {
            cache.insert(folder, table);
        }
    }
    // The sanitized name goes first, being the one a file is saved under.
    for (const QString& candidate : {FileNames::Sanitize(name), name}) {
        const auto found = table.constFind(candidate.toCaseFolded());
        if (found != table.constEnd()) {
            co_return *found;
        }
    }
    co_return std::nullopt;
}

// Reuses a folder of that name and reports it as not created, so CopyAsync lists it before looking
// for conflicts. If a file has the name, creation is still tried and its result decides.
QCoro::Task<FileCopier::EnsuredFolder> FileCopier::EnsureFolderAsync(IFileSide& side, QString folder,
                                                                     QString name, ListingCache& cache,
                                                                     std::stop_token stop)
{
    const std::optional<FolderEntry> existing = co_await FindAsync(side, folder, name, cache, stop);
    if (existing && !existing->IsFile) {
        co_return EnsuredFolder{FileOperationResult{existing->Path, std::nullopt}, false};
    }
    FileOperationResult result = co_await side.CreateFolderAsync(folder, name, stop);
    // The parent's cached listing does not know the new folder; it is dropped, also after a
    // failure, and the next lookup lists it afresh.
    cache.remove(folder);
    co_return EnsuredFolder{std::move(result), !result.Error};
}

// Deletes on the local side with the flag set from the start. The other side is asked without it
// first, and with it just when its answer is trash_unavailable; another error, such as a lost
// link, goes back to the caller unchanged.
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

// Removes a source folder after a move, in one of two ways: a LocalFileSide goes through
// RemoveEmptyFolderAsync, another side is listed and then asked to delete. A folder that stays
// adds no failure line, since its files have arrived.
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

// With nobody to ask, the answer is to keep both, so an unattended job does not ask for an
// existing file to be replaced.
QCoro::Task<ConflictAnswer> FileCopier::AskAsync(FileConflict conflict)
{
    if (!conflict_) {
        co_return ConflictAnswer::Default();
    }
    co_return co_await conflict_(std::move(conflict));
}

} // namespace Tarnivex::Files
