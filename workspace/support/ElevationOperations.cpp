// Administrator rights on the customer's computer: by the customer's consent, or with administrator
// credentials sealed for that computer alone.
#include "SupportPanelViewModel.h"

#include "AdminCredentialsViewModel.h"
#include "SupportRequestItemViewModel.h"

#include "SecretText.h"
#include "SupportFailures.h"
#include "core/OwnerGuard.h"
#include "server/crypto/ElevationSealing.h"
#include "server/http/ApiClient.h"

#include "localization/ElevationTexts.h"
#include "localization/SessionsTexts.h"

#include <QPointer>

namespace Tarnivex::Workspace {

using Localization::SessionsTexts;

namespace {

const QString OneTime = QStringLiteral("one_time");
const QString Permanent = QStringLiteral("permanent");

} // namespace

QCoro::Task<void> SupportPanelViewModel::RequestAdminAsync(SupportRequestItemViewModel* item)
{
    co_await RequestElevationAsync(item, OneTime);
}

QCoro::Task<void> SupportPanelViewModel::RequestPermanentAsync(SupportRequestItemViewModel* item)
{
    co_await RequestElevationAsync(item, Permanent);
}

// Asks for elevation by the customer's consent and shows the row as busy meanwhile. The item must
// not be null, as its id is read unchecked.
QCoro::Task<void> SupportPanelViewModel::RequestElevationAsync(SupportRequestItemViewModel* item,
                                                               QString mode)
{
    const Core::OwnerWatch owner(this);
    // The row can be deleted during the await: the QPointer then turns null, and the copied id
    // still names the request.
    QPointer<SupportRequestItemViewModel> row(item);
    const QUuid id = item->Id();
    SetErrorMessage(QString());
    item->SetIsBusy(true);
    // An installed one-time component upgrades itself in place: the screen stays.
    const bool upgrade = mode == Permanent && item->CanUpgradeToPermanent();
    // The exception comes back as Failure instead of being thrown, so the code below still runs
    // and can end the row's busy state.
    const std::exception_ptr failure = (co_await AttemptAsync([&] {
                                           return services_.Api->RequestElevationAsync(
                                               id, u"client_consent"_qs, mode, QString(), stop_.get_token());
                                       })).Failure;
    if (owner.Gone())
        co_return;
    if (row)
        row->SetIsBusy(false);
    if (!failure) {
        // The upgrade flag was worked out before the await, while the item was still there to ask.
        // With mode "one_time" it is false, so an accepted request raises the event; with
        // "permanent" on an upgradable item it is true and the event is skipped.
        if (!upgrade)
            ScreenViewClosed.Raise(id);
    } else {
        ShowFailure(failure);
    }
}

// Fetches the key, seals the credentials with it, supplies the envelope and then requests
// elevation. Returns none once the last call has succeeded, else the text for the window to show.
QCoro::Task<std::optional<QString>> SupportPanelViewModel::SealAndSendCredentialsAsync(
    QUuid requestId, QString user, std::optional<QString> domain, QString password, bool permanent)
{
    const Core::OwnerWatch owner(this);
    SetErrorMessage(QString());
    std::exception_ptr failure;
    bool sent = false;
    try {
        const QString key = co_await services_.Api->GetElevationKeyAsync(requestId, stop_.get_token());
        // Checked straight after the await, because the next steps use the panel's services and
        // stop source.
        if (owner.Gone()) {
            WipeSecret(password);
            co_return Localization::ElevationTexts::NotSent();
        }
        // An empty key is an answer, not an exception: there is nothing to seal with, so this ends
        // before anything is supplied.
        if (key.isEmpty()) {
            WipeSecret(password);
            co_return SessionsTexts::KeyNotPublished();
        }
        QString envelope;
        try {
            envelope = Server::ElevationSealing::Seal(key, user, domain.value_or(QString()), password);
        } catch (...) {
            WipeSecret(password);
            throw;
        }
        // From here the envelope stands in for the password, so the plain text is not held through
        // the two awaits below.
        WipeSecret(password);
        co_await services_.Api->SupplyElevationSecretAsync(requestId, std::move(envelope), stop_.get_token());
        // Comes after the envelope: if supplying it throws, elevation is not requested and sent
        // stays false.
        co_await services_.Api->RequestElevationAsync(requestId, u"technician_credentials"_qs,
                                                      permanent ? Permanent : OneTime, QString(),
                                                      stop_.get_token());
        sent = true;
    } catch (...) {
        failure = std::current_exception();
    }
    WipeSecret(password);
    // A panel that went away sent nothing it could confirm: the window must not close as after a success.
    if (owner.Gone())
        co_return Localization::ElevationTexts::NotSent();
    if (sent) {
        ScreenViewClosed.Raise(requestId);
        co_return std::nullopt;
    }
    // A cancellation that came with the panel's end gets the same text as a panel already gone,
    // not a failure description.
    if (CancelledWithPanel(failure))
        co_return Localization::ElevationTexts::NotSent();
    co_return DescribeFailure(failure);
}

AdminCredentialsViewModel* SupportPanelViewModel::CreateAdminCredentials(SupportRequestItemViewModel* item,
                                                                         bool permanent, QObject* parent)
{
    // Comparing pointers also refuses a row that the panel no longer holds, even if another row
    // now has the same id.
    if (!item || Find(item->Id()) != item)
        return nullptr;
    // The model can outlive both panel and row, so the operation keeps a guarded pointer and the
    // id, never the item.
    QPointer<SupportPanelViewModel> panel(this);
    const QUuid id = item->Id();
    // The target's description and warning are read once, in line with the model's CONSTANT
    // properties; later changes to the row do not reach an open window.
    return new AdminCredentialsViewModel(
        Localization::ElevationTexts::TargetDescription(item->MachineName(), item->UserLabel(),
                                                        item->AddressLabel()),
        item->Agent().AddressWarning(),
        [panel, id, permanent](QString user, std::optional<QString> domain,
                               QString password) -> QCoro::Task<std::optional<QString>> {
            if (!panel) {
                WipeSecret(password);
                co_return Localization::ElevationTexts::NotSent();
            }
            // The captures are last read here, before this coroutine can suspend: they belong to
            // the closure stored in the model, which may be destroyed during the await.
            co_return co_await panel->SealAndSendCredentialsAsync(id, std::move(user), std::move(domain),
                                                                  std::move(password), permanent);
        },
        parent);
}

AdminCredentialsViewModel* SupportPanelViewModel::createAdminCredentials(SupportRequestItemViewModel* item,
                                                                         bool permanent)
{
    // Returned without a parent: the view's engine owns it.
    return CreateAdminCredentials(item, permanent);
}

} // namespace Tarnivex::Workspace
