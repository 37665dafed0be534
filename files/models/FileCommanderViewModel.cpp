/*
 * Drives a two-pane file commander between this computer and a chat's client. ConnectClientAsync
 * follows the chat's engine, greets it and gives the client pane a side; copies in either
 * direction then run as jobs, one at a time per direction, and can wait for a new side when the
 * link is lost. Operations inside a pane go through that pane's side and reload it afterwards.
 * Nearly all of this is coroutines on the main thread, so after an await the commander may be gone
 * or its state changed: each method checks that before it touches members again.
 */
#include "FileCommanderViewModel.h"

#include "UiTasks.h"
#include "files/copy/FileCopier.h"
#include "files/sides/SidePaths.h"

#include "core/ErrorSink.h"
#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "core/PostToMain.h"
#include "core/TimeoutException.h"
#include "core/UnexpectedErrors.h"
#include "core/WithTimeout.h"
#include "localization/FilesTexts.h"
#include "localization/ReceivedTexts.h"

#include <QPointer>

#include <atomic>

namespace Tarnivex::Files {

using Localization::FilesTexts;
using Localization::ReceivedTexts;

namespace {

// How a question or a job names the entries it acts on: one by its name, more by their number.
QString ItemsLabel(const QList<FolderEntry>& entries)
{
    return entries.size() == 1 ? entries.front().Name : FilesTexts::ItemCount(entries.size());
}

} // namespace

FileCommanderViewModel::FileCommanderViewModel(std::shared_ptr<CommanderChat> chat, Core::TimeSource& time,
                                               QObject* parent)
    : Core::ViewModelBase(parent), chat_(std::move(chat)), time_(time),
      local_(new FilePaneViewModel(FilesTexts::MyComputer(), false, this)),
      client_(new FilePaneViewModel(FilesTexts::ClientComputer(), true, this))
{
    if (!chat_) {
        throw Core::ArgumentError("chat");
    }
    // The local pane is usable from the start; the client pane gets its side only when
    // ConnectClientAsync succeeds.
    local_->SetSide(localSide_);
    local_->SetUnavailableReason(std::nullopt);
    local_->SetActive(true);
    filesChanged_ = chat_->FilesChanged.Subscribe([this] { OnFilesChanged(); });
    titleChanged_ = chat_->TitleChanged.Subscribe([this] { Q_EMIT titleChanged(); });
    connect(&jobs_, &CopyJobsModel::countChanged, this, &FileCommanderViewModel::hasJobsChanged);
}

FileCommanderViewModel::~FileCommanderViewModel()
{
    Dispose();
}

QString FileCommanderViewModel::Title() const
{
    return FilesTexts::CommanderTitle(chat_->Title());
}

bool FileCommanderViewModel::HasRunningJobs() const
{
    // A job that still waits at its gate counts as running too, since a job is created in that
    // state.
    for (const CopyJobViewModel* job : jobs_.Jobs()) {
        if (job->IsRunning()) {
            return true;
        }
    }
    return false;
}

QCoro::Task<void> FileCommanderViewModel::StartAsync()
{
    const Core::OwnerWatch owner(this);
    co_await local_->LoadAsync(std::nullopt);
    if (owner.Gone()) {
        co_return;
    }
    co_await ConnectClientAsync();
}

void FileCommanderViewModel::Activate(FilePaneViewModel* pane)
{
    if (pane == local_ || pane == client_) {
        // Both flags are set together so that one pane is active and the other is not; a pane that
        // is neither of the two leaves them as they are.
        local_->SetActive(pane == local_);
        client_->SetActive(pane == client_);
    }
    Q_EMIT activeChanged();
    Q_EMIT otherChanged();
}

void FileCommanderViewModel::OnFilesChanged()
{
    // The chat may raise this from inside its own work: the attempt starts on a later turn of the loop.
    QPointer<FileCommanderViewModel> self(this);
    Core::PostToMain([self] {
        if (self) {
            Core::FireAndForget(self->ConnectClientAsync());
        }
    });
}

QCoro::Task<void> FileCommanderViewModel::ConnectClientAsync()
{
    if (disposed_) {
        co_return;
    }
    std::shared_ptr<Transport::Files::FileTransferEngine> candidate;
    // Without consent, or while this technician is a guest, the engine counts as absent even if
    // the chat has one.
    if (chat_->HasConsent() && !chat_->Host()) {
        candidate = chat_->Engine();
    }
    // The same link again means one of three things: still no engine, where only the reason is
    // refreshed; already connected, where nothing is to be done; or an engine without a side yet,
    // which is greeted anew below.
    if (candidate == link_) {
        if (!candidate) {
            client_->SetUnavailable(chat_->FilesUnavailableReason());
            co_return;
        }
        if (clientSide_) {
            co_return;
        }
    }
    // From here on the earlier attempt is obsolete. Its side is dropped before the first await, so
    // no new copy can start on the old link in the meantime.
    if (attempt_) {
        attempt_->request_stop();
    }
    attempt_.reset();
    link_ = candidate;
    clientSide_.reset();
    if (!candidate) {
        client_->SetUnavailable(chat_->FilesUnavailableReason());
        co_return;
    }
    // The attempt's pointer also serves as its identity: comparing it after the await shows
    // whether a newer attempt has taken over, even on the same engine.
    auto attempt = std::make_shared<std::stop_source>();
    attempt_ = attempt;
    client_->SetUnavailable(FilesTexts::ClientConnecting());

    const Core::OwnerWatch owner(this);
    qint32 capabilities = 0;
    try {
        capabilities = co_await Core::WithTimeout(
            time_, HelloLimit, attempt->get_token(),
            [candidate](std::stop_token stop) { return candidate->HelloAsync(stop); });
    } catch (const Core::TimeoutException&) {
        // A greeting that times out or is cancelled counts as no capabilities at all, so if this
        // attempt is still the current one, it ends in the branch for a missing ServesFolders bit.
        capabilities = 0;
    } catch (const Core::OperationCanceledException&) {
        capabilities = 0;
    }
    // A newer attempt on the same link cancelled this one's greeting: that attempt decides, not this one.
    if (owner.Gone() || disposed_ || link_ != candidate || attempt_ != attempt) {
        co_return;
    }
    if ((capabilities & ServesFolders) == 0) {
        client_->SetUnavailable(FilesTexts::AgentTooOld());
        co_return;
    }
    // The side holds the chat only weakly: it does not keep the chat alive, and a report made
    // after the chat has gone is dropped.
    std::weak_ptr<CommanderChat> chat = chat_;
    auto side = std::make_shared<ClientFileSide>(
        [chat](Contracts::FileOperationReport report) -> QCoro::Task<void> {
            if (const auto alive = chat.lock()) {
                co_await alive->ReportFileOperationAsync(std::move(report));
            }
        },
        candidate, time_);
    clientSide_ = side;
    // Each latch serves one connection. `clientSide_` is already set and a fresh latch in place
    // before the old one is released, so a woken WaitForClientAsync finds the new side, or waits
    // on the new latch if that side does not suit it.
    const auto replaced = std::exchange(clientSignal_, std::make_shared<Core::AsyncLatch>());
    replaced->Set();
    client_->SetSide(side);
    client_->SetUnavailableReason(std::nullopt);
    co_await client_->LoadAsync(client_->Folder());
}

QCoro::Task<std::shared_ptr<ClientFileSide>>
FileCommanderViewModel::WaitForClientAsync(std::shared_ptr<ClientFileSide> lost, std::stop_token stop)
{
    const Core::OwnerWatch owner(this);
    struct Limit {
        std::stop_source source;
        std::atomic<bool> timedOut{false};
    };
    // Shared with the stop callback and the timer, so its stop source stays valid for as long as
    // either of them can still fire.
    auto limit = std::make_shared<Limit>();
    std::stop_callback onCaller(stop, [limit] { limit->source.request_stop(); });
    // One time limit covers the whole wait: waking up for an unsuitable side does not start it
    // again.
    auto timer = time_.StartTimer(ReconnectLimit, [limit] {
        limit->timedOut = true;
        limit->source.request_stop();
    });
    for (;;) {
        if (owner.Gone() || disposed_) {
            co_return std::shared_ptr<ClientFileSide>();
        }
        // Latch and side are read in the same turn, with no await between them, so a connection
        // made after this check is bound to set the latch that is waited on.
        const auto signal = clientSignal_;
        const auto side = clientSide_;
        // With a lost side given, only a side on a different engine will do: if the lost one used
        // engine A, a side still on A is passed over and the wait goes on until B is connected.
        // Without one, any open side is accepted.
        if (side && (!lost || side->Engine() != lost->Engine()) && !side->Engine()->IsClosed()) {
            co_return side;
        }
        try {
            co_await signal->WaitAsync(limit->source.get_token());
        } catch (const Core::OperationCanceledException&) {
            // Both causes arrive as the same exception. The caller's own cancellation is passed
            // on, while an expired limit returns null, meaning that no client came back.
            if (stop.stop_requested()) {
                throw;
            }
            co_return std::shared_ptr<ClientFileSide>();
        }
    }
}

QCoro::Task<ConflictAnswer> FileCommanderViewModel::AskConflictAsync(FileConflict conflict)
{
    // With no one to ask, the default answer settles the conflict.
    if (!resolveConflict_) {
        co_return ConflictAnswer::Default();
    }
    // The copy keeps the function alive while its question is open, even if the member is replaced
    // meanwhile.
    auto hook = resolveConflict_;
    co_return co_await hook(std::move(conflict));
}

QCoro::Task<void> FileCommanderViewModel::CopyAsync(QList<FolderEntry> entries, bool move)
{
    co_await CopyAsync(Active(), std::move(entries), Other()->Folder(), move);
}

QCoro::Task<void> FileCommanderViewModel::CopyAsync(FilePaneViewModel* source, QList<FolderEntry> entries,
                                                    std::optional<QString> targetFolder, bool move)
{
    // The target is simply the pane opposite the source. The checks below show their errors in the
    // source pane and make no job.
    FilePaneViewModel* const target = source == local_ ? client_ : local_;
    if (entries.isEmpty()) {
        co_return;
    }
    if (!clientSide_ || !link_) {
        source->ShowError(client_->UnavailableReason().value_or(FilesTexts::LinkPending()));
        co_return;
    }
    if (!targetFolder) {
        source->ShowError(FilesTexts::OpenTargetFolderFirst());
        co_return;
    }
    const bool toClient = target == client_;
    const auto clientSide = clientSide_;
    auto* job = new CopyJobViewModel(toClient, move, ItemsLabel(entries), *targetFolder, this);
    // Dismissing takes the job off the list at once, but the object must outlive its copy. If it
    // is dismissed in mid-copy, it is only noted here, and EndJob deletes it when the copy has
    // ended.
    connect(job, &CopyJobViewModel::dismissed, this, [this, job] {
        jobs_.Remove(job);
        if (copying_.contains(job)) {
            // Its copy still reports to it: it goes once that copy has ended.
            dismissedWhileCopying_.insert(job);
        } else {
            job->deleteLater();
        }
        Q_EMIT hasRunningJobsChanged();
    });
    jobs_.Append(job);
    copying_.insert(job);
    Q_EMIT hasRunningJobsChanged();

    const Core::OwnerWatch owner(this);
    const QPointer<CopyJobViewModel> watchedJob(job);
    // There is one gate per direction, so an upload and a download may run side by side. The
    // shared pointer lets this coroutine release the gate even after the commander is gone.
    const std::shared_ptr<CopyGate> gate = toClient ? toClientGate_ : fromClientGate_;
    const std::stop_token cancellation = job->Cancellation();
    try {
        co_await gate->AcquireAsync(cancellation);
    } catch (const Core::OperationCanceledException&) {
        if (owner.Gone()) {
            co_return;
        }
        // The gate was never acquired here, so it must not be released; the job closes as
        // cancelled with nothing copied.
        job->Finish(CopyOutcome{0, 0, {}, true});
        EndJob(job);
        Q_EMIT hasRunningJobsChanged();
        co_return;
    }
    if (owner.Gone()) {
        // The gate is held at this point although the commander is gone: without this release the
        // copies queued behind it would never get their turn.
        gate->Release();
        co_return;
    }

    // The error is kept rather than thrown on at once, so that the gate is released and the job
    // closed whichever way the copy ends.
    std::exception_ptr failure;
    std::optional<CopyOutcome> outcome;
    {
        // The copier's callbacks hold the commander weakly. Once it is gone, waiting for a client
        // yields none and a conflict is answered with Cancel.
        QPointer<FileCommanderViewModel> self(this);
        auto copier = std::make_shared<FileCopier>(
            localSide_, clientSide,
            [self](std::shared_ptr<ClientFileSide> lost,
                   std::stop_token stop) -> QCoro::Task<std::shared_ptr<ClientFileSide>> {
                if (!self) {
                    co_return std::shared_ptr<ClientFileSide>();
                }
                co_return co_await self->WaitForClientAsync(std::move(lost), stop);
            },
            [self](FileConflict conflict) -> QCoro::Task<ConflictAnswer> {
                if (!self) {
                    co_return ConflictAnswer{ConflictChoice::Cancel, false};
                }
                co_return co_await self->AskConflictAsync(std::move(conflict));
            },
            time_);
        // Progress reaches the job on a later turn of the main loop, when the job may already be
        // deleted, hence the guarded pointer.
        auto reportTo = std::make_shared<QPointer<CopyJobViewModel>>(job);
        const Core::Subscription progress =
            copier->Progress.Subscribe([reportTo](FileCopier&, const CopyProgress& p) {
                Core::PostToMain([reportTo, p] {
                    if (*reportTo) {
                        (*reportTo)->Update(p);
                    }
                });
            });
        job->SetDetails(FilesTexts::Preparing());
        try {
            outcome = co_await copier->CopyAsync(entries, toClient, *targetFolder, move, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Released before the job is closed and the panes reload, so the next copy in this direction
    // need not wait for that.
    gate->Release();
    if (owner.Gone() || !watchedJob) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    if (failure) {
        // The job does not stay shown as running: the error that ended it is its failure line.
        job->Finish(CopyOutcome{0, 0, {Core::MessageOf(failure)}, false});
    } else {
        job->Finish(*outcome);
    }
    // EndJob may schedule the job for deletion, so the job is not used after this.
    EndJob(job);
    Q_EMIT hasRunningJobsChanged();
    // The error is shown in the job and also thrown on to the caller; the panes are not reloaded
    // in that case.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_await RefreshShowingAsync(target, *targetFolder);
    if (owner.Gone()) {
        co_return;
    }
    // A move also takes entries away from the source, so that pane is reloaded at whatever folder
    // it shows by now.
    if (move && source->Folder()) {
        co_await RefreshShowingAsync(source, *source->Folder());
    }
}

void FileCommanderViewModel::EndJob(CopyJobViewModel* job)
{
    // Must run once the copy no longer needs the job; a later dismissal then deletes it directly.
    copying_.remove(job);
    if (dismissedWhileCopying_.remove(job)) {
        job->deleteLater();
    }
}

QCoro::Task<void> FileCommanderViewModel::RefreshShowingAsync(FilePaneViewModel* pane, QString folder)
{
    // The user may have opened another folder while the copy ran; the pane is then left alone.
    // Case is ignored, so "C:\Docs" and "c:\docs" count as the same folder.
    if (pane->Folder() && pane->Folder()->compare(folder, Qt::CaseInsensitive) == 0) {
        co_await pane->LoadAsync(pane->Folder());
    }
}

QCoro::Task<void> FileCommanderViewModel::UploadAsync(QStringList localPaths,
                                                      std::optional<QString> targetFolder)
{
    const Core::OwnerWatch owner(this);
    const LocalFileSide::PathEntries found = co_await LocalFileSide::EntriesOfAsync(localPaths);
    if (owner.Gone()) {
        co_return;
    }
    // Paths that cannot be taken are listed in the local pane, one per line, and do not stop the
    // rest from being copied.
    if (!found.Skipped.isEmpty()) {
        QStringList lines;
        for (const QString& path : found.Skipped) {
            lines.append(SidePaths::NameOf(path) + QStringLiteral(" : ") +
                         ReceivedTexts::Render(LocalFileSide::NotChangeable()));
        }
        local_->ShowError(lines.join(u'\n'));
    }
    co_await CopyAsync(local_, found.Entries, std::move(targetFolder), false);
}

QCoro::Task<void> FileCommanderViewModel::CreateFolderAsync()
{
    FilePaneViewModel* const pane = Active();
    if (!pane->Side() || !pane->Folder() || !askName_) {
        co_return;
    }
    const Core::OwnerWatch owner(this);
    auto ask = askName_;
    const std::optional<QString> name =
        co_await ask(FilesTexts::NewFolderTitle(), FilesTexts::NewFolderName());
    // The pane may have lost its side or folder while the question was open, so both are checked
    // again before they are used.
    if (owner.Gone() || !name || name->isEmpty() || !pane->Side() || !pane->Folder()) {
        co_return;
    }
    // A local reference keeps the side alive through the operation even if the pane is given
    // another one.
    auto side = pane->Side();
    const FileOperationResult result = co_await side->CreateFolderAsync(*pane->Folder(), *name);
    if (owner.Gone()) {
        co_return;
    }
    // The entry to select is named after the path in the result, not after the text typed in.
    co_await AfterOperationAsync(pane, result,
                                 result.Path ? std::optional(SidePaths::NameOf(*result.Path)) : std::nullopt);
}

QCoro::Task<void> FileCommanderViewModel::RenameAsync(std::optional<FolderEntry> entry)
{
    FilePaneViewModel* const pane = Active();
    if (!entry || !pane->Side() || !askName_) {
        co_return;
    }
    const Core::OwnerWatch owner(this);
    auto ask = askName_;
    const std::optional<QString> name = co_await ask(FilesTexts::RenameTitle(), entry->Name);
    // An unchanged name ends here. The comparison is case-sensitive, so renaming "a.txt" to
    // "A.txt" still goes through.
    if (owner.Gone() || !name || name->isEmpty() || *name == entry->Name || !pane->Side()) {
        co_return;
    }
    auto side = pane->Side();
    const FileOperationResult result = co_await side->RenameAsync(entry->Path, *name);
    if (owner.Gone()) {
        co_return;
    }
    co_await AfterOperationAsync(pane, result,
                                 result.Path ? std::optional(SidePaths::NameOf(*result.Path)) : std::nullopt);
}

QCoro::Task<void> FileCommanderViewModel::AfterOperationAsync(FilePaneViewModel* pane,
                                                              FileOperationResult result,
                                                              std::optional<QString> selectName)
{
    // A failed operation shows its error and leaves the listing as it is; a successful one reloads
    // the pane and selects the entry.
    if (result.Error) {
        pane->ShowError(ReceivedTexts::Render(*result.Error));
        co_return;
    }
    co_await pane->LoadAsync(pane->Folder(), result.Path ? selectName : std::nullopt);
}

QCoro::Task<void> FileCommanderViewModel::DeleteAsync(QList<FolderEntry> entries)
{
    FilePaneViewModel* const pane = Active();
    if (entries.isEmpty() || !pane->Side() || !confirm_) {
        co_return;
    }
    const Core::OwnerWatch owner(this);
    auto side = pane->Side();
    auto confirm = confirm_;
    const bool local = side == localSide_;
    const QString label = ItemsLabel(entries);
    const bool confirmed =
        local ? co_await confirm(FilesTexts::DeleteLocalQuestion(label), FilesTexts::DeletePermanently())
              : co_await confirm(FilesTexts::TrashQuestion(label), FilesTexts::MoveToTrash());
    if (owner.Gone() || !confirmed) {
        co_return;
    }
    // Local entries are deleted permanently, as the question said. Client entries go to the trash
    // first, and `decided` records whether the fallback question has been put.
    bool permanent = local;
    bool decided = local;
    QStringList lines;
    for (const FolderEntry& entry : entries) {
        FileOperationResult result = co_await side->DeleteAsync(entry.Path, permanent);
        if (owner.Gone()) {
            co_return;
        }
        // The fallback is asked at most once per call. With three entries and no trash, a yes
        // deletes the first one again, permanently, and the other two permanently at the first
        // try. After a no, each later entry is still tried with the trash and its error listed.
        if (result.Error && result.Error->Code() == QStringLiteral("trash_unavailable") && !local &&
            !decided) {
            permanent = co_await confirm(FilesTexts::TrashUnavailableQuestion(entry.Name),
                                         FilesTexts::DeletePermanently());
            if (owner.Gone()) {
                co_return;
            }
            decided = true;
            if (permanent) {
                result = co_await side->DeleteAsync(entry.Path, true);
                if (owner.Gone()) {
                    co_return;
                }
            }
        }
        if (result.Error) {
            lines.append(entry.Name + QStringLiteral(" : ") + ReceivedTexts::Render(*result.Error));
        }
    }
    co_await ReloadAndShowAsync(pane, lines);
}

QCoro::Task<void> FileCommanderViewModel::MoveWithinAsync(FilePaneViewModel* pane, QList<FolderEntry> entries,
                                                          QString targetFolder)
{
    if (!pane || !pane->Side()) {
        co_return;
    }
    const Core::OwnerWatch owner(pane);
    auto side = pane->Side();
    QStringList lines;
    for (const FolderEntry& entry : entries) {
        // A folder dropped onto itself is passed over, while the other dragged entries still move.
        if (entry.Path == targetFolder) {
            continue;
        }
        const FileOperationResult result = co_await side->MoveAsync(entry.Path, targetFolder);
        if (owner.Gone()) {
            co_return;
        }
        if (result.Error) {
            lines.append(entry.Name + QStringLiteral(" : ") + ReceivedTexts::Render(*result.Error));
        }
    }
    co_await ReloadAndShowAsync(pane, lines);
}

QCoro::Task<void> FileCommanderViewModel::ReloadAndShowAsync(FilePaneViewModel* pane, QStringList lines)
{
    const Core::OwnerWatch owner(pane);
    co_await pane->LoadAsync(pane->Folder());
    // Errors are shown only after the reload has finished, as one message with a line for each
    // failed entry.
    if (!owner.Gone() && !lines.isEmpty()) {
        pane->ShowError(lines.join(u'\n'));
    }
}

void FileCommanderViewModel::CancelAll()
{
    // Goes through each job's command, which is disabled once the job has ended.
    for (CopyJobViewModel* job : jobs_.Jobs()) {
        job->CancelCommand()->execute();
    }
}

Qt::DropAction FileCommanderViewModel::ActionOf(const PaneDrag& drag, FilePaneViewModel* target,
                                                const std::shared_ptr<const FileRowViewModel>& row,
                                                bool shift)
{
    if (!target || target->UnavailableReason()) {
        return Qt::IgnoreAction;
    }
    // Between the panes the default is to copy, and shift turns it into a move.
    if (drag.Source != target) {
        return shift ? Qt::MoveAction : Qt::CopyAction;
    }
    // Within one pane only onto a folder row that is not itself dragged.
    if (!row || !row->Entry() || row->Entry()->IsFile) {
        return Qt::IgnoreAction;
    }
    for (const FolderEntry& entry : drag.Entries) {
        if (entry.Path == row->Entry()->Path) {
            return Qt::IgnoreAction;
        }
    }
    return Qt::MoveAction;
}

QCoro::Task<void> FileCommanderViewModel::DropAsync(PaneDrag drag, FilePaneViewModel* target,
                                                    std::shared_ptr<const FileRowViewModel> row, bool shift)
{
    if (!target || target->UnavailableReason() || !drag.Source) {
        co_return;
    }
    // Only a folder row redirects the drop. On a file row or on empty space, a drop from the other
    // pane lands in the folder the target shows, and one from the same pane does nothing.
    std::optional<QString> folder;
    if (row && row->Entry() && !row->Entry()->IsFile) {
        folder = row->Entry()->Path;
    }
    if (drag.Source == target) {
        if (folder) {
            co_await MoveWithinAsync(target, std::move(drag.Entries), *folder);
        }
        co_return;
    }
    co_await CopyAsync(drag.Source, std::move(drag.Entries), folder ? folder : target->Folder(), shift);
}

QCoro::Task<void> FileCommanderViewModel::DropFilesAsync(FilePaneViewModel* target, QList<QUrl> urls,
                                                         std::shared_ptr<const FileRowViewModel> row)
{
    if (!acceptsFiles(target)) {
        co_return;
    }
    QStringList paths;
    for (const QUrl& url : urls) {
        // Web addresses and other URLs without a local path are left out; if nothing remains, no
        // copy is started.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    if (paths.isEmpty()) {
        co_return;
    }
    std::optional<QString> folder = target->Folder();
    if (row && row->Entry() && !row->Entry()->IsFile) {
        folder = row->Entry()->Path;
    }
    co_await UploadAsync(std::move(paths), std::move(folder));
}

bool FileCommanderViewModel::beginDrag(FilePaneViewModel* source)
{
    // The previous drag is dropped first, so a start that fails leaves none behind.
    drag_.reset();
    if (source != local_ && source != client_) {
        return false;
    }
    // The selection is copied here: changing it during the drag does not alter what is dropped.
    QList<FolderEntry> entries = source->Rows().SelectedEntries();
    if (entries.isEmpty()) {
        return false;
    }
    drag_ = PaneDrag{source, std::move(entries)};
    dragShift_ = false;
    return true;
}

int FileCommanderViewModel::dragAction(FilePaneViewModel* target, int row) const
{
    if (!drag_ || !target) {
        return Qt::IgnoreAction;
    }
    return ActionOf(*drag_, target, target->Rows().At(row), dragShift_);
}

void FileCommanderViewModel::dropDrag(FilePaneViewModel* target, int row)
{
    if (!drag_ || !target) {
        return;
    }
    // The drag is taken out before the work starts, so one drag can be dropped only once.
    PaneDrag drag = *std::exchange(drag_, std::nullopt);
    RunFromUi(DropAsync(std::move(drag), target, target->Rows().At(row), dragShift_));
}

bool FileCommanderViewModel::acceptsFiles(FilePaneViewModel* target) const
{
    return target == client_ && !client_->UnavailableReason();
}

void FileCommanderViewModel::dropFiles(FilePaneViewModel* target, const QVariantList& urls, int row)
{
    // Also keeps out a null target, whose rows are read below.
    if (target != local_ && target != client_) {
        return;
    }
    QList<QUrl> dropped;
    for (const QVariant& url : urls) {
        dropped.append(url.toUrl());
    }
    RunFromUi(DropFilesAsync(target, std::move(dropped), target->Rows().At(row)));
}

void FileCommanderViewModel::Dispose()
{
    // The destructor calls this too, so a second call must do nothing.
    if (disposed_) {
        return;
    }
    // Set before anything is cancelled: coroutines that wake up from the cancellation see it and
    // stop instead of connecting again.
    disposed_ = true;
    filesChanged_.Reset();
    titleChanged_.Reset();
    CancelAll();
    if (attempt_) {
        attempt_->request_stop();
        attempt_.reset();
    }
}

} // namespace Tarnivex::Files
