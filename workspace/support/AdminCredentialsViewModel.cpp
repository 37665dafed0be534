/*
 * Gives the credentials window its bound state and runs one sending at a time. A send passes the
 * checks in SendAsync, marks the model busy and awaits the submit operation. A returned text
 * becomes an error status, no text asks the view to close, and an exception travels back through
 * send to the UI error report. The confirmation and the busy flag together decide CanSubmit, so
 * both of their setters signal canSubmitChanged too.
 */
#include "AdminCredentialsViewModel.h"

#include "SecretText.h"
#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"

#include "localization/ElevationTexts.h"

namespace Tarnivex::Workspace {

AdminCredentialsViewModel::AdminCredentialsViewModel(QString targetDescription, QString targetWarning,
                                                     Submit submit, QObject* parent)
    : QObject(parent), targetDescription_(std::move(targetDescription)),
      targetWarning_(std::move(targetWarning)), submit_(std::move(submit))
{
}

void AdminCredentialsViewModel::SetVerified(bool value)
{
    if (verified_ == value)
        return;
    verified_ = value;
    Q_EMIT verifiedChanged();
    Q_EMIT canSubmitChanged();
}

void AdminCredentialsViewModel::SetDomain(const QString& value)
{
    if (domain_ == value)
        return;
    domain_ = value;
    Q_EMIT domainChanged();
}

void AdminCredentialsViewModel::SetUser(const QString& value)
{
    if (user_ == value)
        return;
    user_ = value;
    Q_EMIT userChanged();
}

void AdminCredentialsViewModel::SetIsSending(bool value)
{
    if (isSending_ == value)
        return;
    isSending_ = value;
    Q_EMIT isSendingChanged();
    Q_EMIT canSubmitChanged();
}

void AdminCredentialsViewModel::ShowStatus(const QString& text, bool isError)
{
    // HasStatus is derived from the text, so it is read before the change and compared after. An
    // empty status becoming an error text raises three signals; a second, different error text
    // raises statusChanged alone.
    const bool had = HasStatus();
    if (status_ != text) {
        status_ = text;
        Q_EMIT statusChanged();
    }
    if (had != HasStatus())
        Q_EMIT hasStatusChanged();
    if (isStatusError_ != isError) {
        isStatusError_ = isError;
        Q_EMIT isStatusErrorChanged();
    }
}

void AdminCredentialsViewModel::send(QString password)
{
    // The lambda captures nothing and takes the task as a parameter, so the task lives in the
    // coroutine frame after send returns.
    [](QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (...) {
            Core::UnexpectedErrors::ReportUi(std::current_exception());
        }
    }(SendAsync(std::move(password)));
}

void AdminCredentialsViewModel::cancel()
{
    Q_EMIT closeRequested();
}

QCoro::Task<void> AdminCredentialsViewModel::SendAsync(QString password)
{
    // A second sending cannot start while one is awaited.
    if (!submit_ || !verified_ || isSending_) {
        WipeSecret(password);
        co_return;
    }
    const QString user = user_.trimmed();
    if (user.isEmpty() || password.isEmpty()) {
        WipeSecret(password);
        ShowStatus(Localization::ElevationTexts::MissingCredentials(), true);
        co_return;
    }
    SetIsSending(true);
    const QString domain = domain_.trimmed();
    const std::optional<QString> sentDomain =
        domain.isEmpty() ? std::nullopt : std::optional<QString>(domain);
    const Core::OwnerWatch owner(this);
    // The operation gets the only copy; this frame keeps none.
    QCoro::Task<std::optional<QString>> sending = submit_(user, sentDomain, std::move(password));
    WipeSecret(password);
    std::optional<QString> outcome;
    // Kept rather than handled at once, so that the password box is cleared and the busy flag
    // reset before the rethrow.
    std::exception_ptr failure;
    try {
        outcome = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may be destroyed during the await, and everything below touches its members or
    // signals.
    if (owner.Gone())
        co_return;
    Q_EMIT clearPassword();
    if (failure) {
        SetIsSending(false);
        std::rethrow_exception(failure);
    }
    if (outcome)
        ShowStatus(*outcome, true);
    else
        Q_EMIT closeRequested();
    SetIsSending(false);
}

} // namespace Tarnivex::Workspace
