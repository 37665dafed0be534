#pragma once

#include "server/signin/LoginChange.h"

#include "contracts/SignInContracts.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tarnivex::Server {

// The enrolment of an authenticator app on the sign-in page: the setup token, the shared key and its QR
// code, the recovery codes to write down with the user they sign in, and the offer of the portal's setup.
class LoginEnrolment {
public:
    explicit LoginEnrolment(LoginNotify notify) : notify_(std::move(notify)) {}

    // Decodes the Base64 PNG of an enrolment; a null image when it is missing or cannot be decoded.
    static QImage LoadQrCode(const QString& base64Png);

    // The token of the running enrolment; null: none.
    const QString& SetupToken() const { return setupToken_; }
    const QString& SetupKey() const { return setupKey_; }
    const QImage& SetupQrCode() const { return setupQrCode_; }
    const QString& RecoveryCodesText() const { return recoveryCodesText_; }
    bool ShowTwoFactorSetup() const { return showTwoFactorSetup_; }
    void SetShowTwoFactorSetup(bool value)
    {
        AssignFlag(showTwoFactorSetup_, value, notify_, LoginChange::ShowTwoFactorSetup);
    }

    // An enrolment the server started: its token, the key and the key's QR code.
    void Begin(const QString& setupToken, const QString& key, const QString& qrCodePng);
    // Ends the enrolment without a user.
    void Abandon();
    // The first code was accepted: the enrolment ends, and the recovery codes are shown until the
    // technician continues as `user`.
    void Confirmed(const Contracts::AppUserProfile& user, const QStringList& recoveryCodes);
    // The user of a confirmed enrolment, once; the recovery codes are dropped.
    std::optional<Contracts::AppUserProfile> TakePendingUser();
    void DropQrCode() { SetSetupQrCode(QImage()); }

private:
    void SetSetupKey(const QString& value) { AssignText(setupKey_, value, notify_, LoginChange::SetupKey); }
    void SetSetupQrCode(const QImage& value);
    void SetRecoveryCodesText(const QString& value)
    {
        AssignText(recoveryCodesText_, value, notify_, LoginChange::RecoveryCodesText);
    }

    LoginNotify notify_;
    QString setupToken_;
    QString setupKey_;
    QImage setupQrCode_;
    QString recoveryCodesText_;
    bool showTwoFactorSetup_ = false;
    std::optional<Contracts::AppUserProfile> pendingUser_;
};

} // namespace Tarnivex::Server
