/*
 * Runs the check for a newer console version and its installation, and turns each outcome into the
 * status text, flags and command states that the page binds to. A successful check leaves its
 * result in pending_, and an install does nothing without it. Both operations are coroutines that
 * suspend while the update layer works; the view model can be destroyed meanwhile, so each
 * consults its OwnerWatch before touching a member again. The setters signal only real changes,
 * and those for the busy and has-update flags also re-evaluate both commands.
 */
#include "UpdateOptionsViewModel.h"
#include "core/OwnerGuard.h"
#include "core/PostToMain.h"

#include "localization/DevicesTexts.h"
#include "localization/OptionsTexts.h"
#include "server/http/ClientInfo.h"

#include <QPointer>

namespace Tarnivex::App {

using Localization::DevicesTexts;
using Localization::OptionsTexts;

UpdateOptionsViewModel::UpdateOptionsViewModel(std::function<bool()> mayInstall, std::function<void()> close,
                                               const ErrorLog& errorLog, std::shared_ptr<AppUpdate> update,
                                               QObject* parent)
    : Core::ViewModelBase(parent), mayInstall_(std::move(mayInstall)), close_(std::move(close)),
      errorLog_(errorLog), update_(std::move(update)),
      description_(OptionsTexts::UpdatesDescription(Server::ClientInfo::CurrentVersion())),
      installLabel_(OptionsTexts::UpdateInstallAndRestart())
{
}

UpdateErrorSink UpdateOptionsViewModel::Sink() const
{
    // Captures the log's address instead of this, so a sink held by a running operation does not
    // depend on the view model still existing; the log must outlive it.
    return [log = &errorLog_](const QString& category, std::exception_ptr error) {
        log->Write(category, error);
    };
}

Core::Command* UpdateOptionsViewModel::CheckCommand()
{
    // Built on first request and kept, so the CONSTANT property keeps returning one object. The
    // state is evaluated at once because the command may be created while an operation is already
    // running.
    if (!checkCommand_) {
        checkCommand_ = new Core::Command(Core::Command::AsyncAction([this] { return CheckAsync(); }), this);
        UpdateCommands();
    }
    return checkCommand_;
}

Core::Command* UpdateOptionsViewModel::InstallCommand()
{
    if (!installCommand_) {
        installCommand_ =
            new Core::Command(Core::Command::AsyncAction([this] { return InstallAsync(); }), this);
        UpdateCommands();
    }
    return installCommand_;
}

void UpdateOptionsViewModel::UpdateCommands()
{
    if (checkCommand_)
        checkCommand_->SetEnabled(!isBusy_);
    // mayInstall_ is asked last, so it is not called when there is no update or an operation is
    // running.
    if (installCommand_)
        installCommand_->SetEnabled(hasUpdate_ && !isBusy_ && mayInstall_());
}

void UpdateOptionsViewModel::refreshInstall()
{
    // Signalled without comparing: InstallBlocked is computed from mayInstall_ on each read, so no
    // earlier value exists to compare with.
    Q_EMIT installBlockedChanged();
    UpdateCommands();
}

void UpdateOptionsViewModel::SetStatus(const QString& status)
{
    // QString's == treats null and empty as equal, hence the second test: going from null to ""
    // emits statusChanged but not hasStatusChanged.
    if (status_ == status && status_.isNull() == status.isNull())
        return;
    const bool had = HasStatus();
    status_ = status;
    Q_EMIT statusChanged();
    if (had != HasStatus())
        Q_EMIT hasStatusChanged();
}

void UpdateOptionsViewModel::SetBusy(bool busy)
{
    if (isBusy_ == busy)
        return;
    isBusy_ = busy;
    Q_EMIT isBusyChanged();
    UpdateCommands();
}

void UpdateOptionsViewModel::SetHasUpdate(bool hasUpdate)
{
    if (hasUpdate_ == hasUpdate)
        return;
    hasUpdate_ = hasUpdate;
    Q_EMIT hasUpdateChanged();
    // InstallBlocked also depends on hasUpdate_, so its readers must be told here too.
    Q_EMIT installBlockedChanged();
    UpdateCommands();
}

void UpdateOptionsViewModel::SetInstallLabel(const QString& label)
{
    if (installLabel_ == label)
        return;
    installLabel_ = label;
    Q_EMIT installLabelChanged();
}

QCoro::Task<> UpdateOptionsViewModel::CheckAsync()
{
    const Core::OwnerWatch owner(this);
    SetBusy(true);
    // The earlier result is dropped before searching, so a check that then fails cannot leave an
    // old update installable.
    SetHasUpdate(false);
    pending_.reset();
    SetStatus(OptionsTexts::UpdateSearching());
    UpdateSearch search;
    try {
        search = co_await update_->FindAsync(Sink());
    } catch (...) {
        search = UpdateSearch{UpdateSearchResult::Failed, std::nullopt};
    }
    if (owner.Gone())
        co_return;
    switch (search.Result) {
    case UpdateSearchResult::NotInstalled:
        SetStatus(OptionsTexts::UpdateNotInstalled());
        break;
    case UpdateSearchResult::UpToDate:
        SetStatus(OptionsTexts::UpdateUpToDate(Server::ClientInfo::CurrentVersion()));
        break;
    case UpdateSearchResult::Available:
        if (search.Update) {
            SetStatus(OptionsTexts::UpdateAvailable(search.Update->Version()));
            SetInstallLabel(OptionsTexts::UpdateInstallAndRestart());
            // Stored before SetHasUpdate, which may enable the install command that reads it.
            pending_ = search.Update;
            SetHasUpdate(true);
            break;
        }
        // Available without an update object offers nothing to install and is reported as a failed
        // check.
        [[fallthrough]];
    default:
        SetStatus(OptionsTexts::UpdateCheckFailed());
        break;
    }
    SetBusy(false);
}

QCoro::Task<> UpdateOptionsViewModel::InstallAsync()
{
    // The enabled state may be stale: a support session can have begun since it was last evaluated.
    if (!mayInstall_()) {
        refreshInstall();
        co_return;
    }
    if (!pending_)
        co_return;
    QPointer<UpdateOptionsViewModel> self(this);
    const Core::OwnerWatch owner(this);
    SetBusy(true);
    auto progress = [self](QString text) {
        Core::PostToMain(self.data(), [self, text] {
            if (self)
                self->SetStatus(text);
        });
    };
    const bool started = co_await update_->InstallAsync(*pending_, progress, Sink(), close_);
    if (owner.Gone() || started)
        co_return; // the console is closing; nothing may run again
    SetBusy(false);
    SetHasUpdate(false);
    pending_.reset();
    // An installation that failed is told apart from a failed check.
    SetStatus(DevicesTexts::UpdateChipFailed());
}

} // namespace Tarnivex::App
