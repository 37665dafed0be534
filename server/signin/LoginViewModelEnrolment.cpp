// The sign-in page's enrolment of an authenticator app, its recovery codes, and the portal link.
#include "core/OwnerGuard.h"
#include "server/signin/LoginViewModel.h"

#include "server/auth/AuthClient.h"
#include "server/auth/TokenManager.h"
#include "server/http/ServerEndpoint.h"
#include "server/signin/LoginInput.h"
#include "server/signin/LoginMessages.h"

#include "localization/LoginTexts.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>

#include <new>

namespace Tarnivex::Server {

using Localization::LoginTexts;

// Decodes in two stages, base64 to bytes and bytes to pixels; a failure in either gives a null
// image, just as an empty text does.
QImage LoginViewModel::LoadQrCode(const QString& base64Png)
{
    if (base64Png.isEmpty())
        return {};
    // Abort mode rejects the whole text at the first invalid character; the default mode would
    // skip it and hand on altered bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(base64Png.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    QByteArray bytes = *decoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    buffer.close();
    return image;
}

QCoro::Task<> LoginViewModel::StartTwoFactorSetupAsync(QString setupToken)
{
    // The page can be destroyed while a request is pending, so members are touched after a
    // co_await only once Gone() has been checked.
    const Core::OwnerWatch owner(this);
    StopEmailLinkWait(false);
    TwoFactorSetupResult answer = co_await host_->Auth().StartTwoFactorSetupAsync(setupToken);
    if (owner.Gone())
        co_return;
    if (answer.Key) {
        ClearSecrets();
        setupToken_ = setupToken;
        SetSetupKey(answer.Key->SharedKey());
        SetSetupQrCode(LoadQrCode(answer.Key->QrCodePng()));
        SetSetupCode(QString());
        SetInformationMessage(std::nullopt);
        SetStep(LoginStep::TwoFactorSetup);
        Focus(LoginField::SetupCode);
        co_return;
    }
    // Also reached when the answer holds neither a key nor a failure; the page then goes back
    // without a message.
    BackToCredentials();
    if (answer.Failure)
        SetErrorMessage(LoginMessages::Describe(*answer.Failure, true).first);
}

QCoro::Task<> LoginViewModel::ConfirmTwoFactorSetupAsync()
{
    const Core::OwnerWatch owner(this);
    SetErrorMessage(std::nullopt);
    if (setupToken_.isNull()) {
        BackToCredentials();
        co_return;
    }
    const auto code = LoginInput::TryNormalizeTwoFactorCode(setupCode_);
    // A code that cannot be normalized costs no request and stays in the box for correction; one
    // the server rejects is cleared further down.
    if (!code) {
        SetErrorMessage(LoginTexts::SetupCodeHasSixDigits());
        Focus(LoginField::SetupCode);
        co_return;
    }
    co_await GuardedAsync([&]() -> QCoro::Task<> {
        auto request = host_->CreateTwoFactorSetupConfirmRequest(setupToken_, *code, rememberMe_);
        auto [result, recoveryCodes] =
            co_await host_->Tokens().ConfirmTwoFactorSetupAsync(std::move(request));
        if (owner.Gone())
            co_return;
        auto [message, outcome] = LoginMessages::Describe(result, true);
        if (outcome == LoginOutcome::SignedIn) {
            // From here a further confirmation finds a null token and returns to the credentials.
            // The user is kept aside until ContinueAfterRecoveryCodesAsync, so the codes can be
            // read before SignedIn runs.
            setupToken_ = QString();
            pendingUser_ = result.Tokens()->User();
            SetSetupKey(QString());
            SetSetupCode(QString());
            DropSetupQrCode();
            SetRecoveryCodesText(recoveryCodes.join(u'\n'));
            SetStep(LoginStep::RecoveryCodes);
        } else if (outcome == LoginOutcome::InvalidTwoFactorCode) {
            SetSetupCode(QString());
            SetErrorMessage(message);
            Focus(LoginField::SetupCode);
        } else {
            // Only a rejected token ends the enrolment; after other failures the step and token
            // stay, so the user can try again.
            if (result.ErrorCode() == u"invalid_setup_token")
                BackToCredentials();
            SetErrorMessage(message);
        }
    });
}

QCoro::Task<> LoginViewModel::ContinueAfterRecoveryCodesAsync()
{
    SetRecoveryCodesText(QString());
    if (pendingUser_) {
        // Copied before the reset, which destroys the stored profile; a second call then finds
        // nothing and does not sign in twice.
        const Contracts::AppUserProfile user = *pendingUser_;
        pendingUser_.reset();
        SignedIn(user);
    }
    co_return;
}

QCoro::Task<> LoginViewModel::OpenTwoFactorSetupAsync()
{
    const Core::OwnerWatch owner(this);
    // The path is relative: a base path of /app/ gives /app/account/login, while /app without the
    // slash gives /account/login.
    const QUrl address = host_->Server().BaseAddress().resolved(QUrl(u"account/login"_qs));
    const bool opened = co_await host_->OpenUriAsync(address);
    if (owner.Gone())
        co_return;
    if (!opened)
        SetErrorMessage(LoginTexts::BrowserNotOpened(address.toString()));
}

} // namespace Tarnivex::Server
