#pragma once

#include "contracts/SignInContracts.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

#include <optional>

namespace Tarnivex::Server {

// The enrolment of an authenticator app on the sign-in page: the setup token, the shared key and its QR
// code, the recovery codes to write down with the user they sign in, and the offer of the portal's setup.
class LoginEnrolment final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the sign-in page")

    Q_PROPERTY(QString setupKey READ SetupKey NOTIFY setupKeyChanged FINAL)
    Q_PROPERTY(QImage setupQrCode READ SetupQrCode NOTIFY setupQrCodeChanged FINAL)
    Q_PROPERTY(QString recoveryCodesText READ RecoveryCodesText NOTIFY recoveryCodesTextChanged FINAL)
    Q_PROPERTY(bool showTwoFactorSetup READ ShowTwoFactorSetup NOTIFY showTwoFactorSetupChanged FINAL)

public:
    explicit LoginEnrolment(QObject* parent) : QObject(parent) {}

    // Decodes the Base64 PNG of an enrolment; a null image when it is missing or cannot be decoded.
    static QImage LoadQrCode(const QString& base64Png);

    // The token of the running enrolment; null: none.
    const QString& SetupToken() const { return setupToken_; }
    const QString& SetupKey() const { return setupKey_; }
    const QImage& SetupQrCode() const { return setupQrCode_; }
    const QString& RecoveryCodesText() const { return recoveryCodesText_; }
    bool ShowTwoFactorSetup() const { return showTwoFactorSetup_; }
    void SetShowTwoFactorSetup(bool value);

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

Q_SIGNALS:
    void setupKeyChanged();
    void setupQrCodeChanged();
    void recoveryCodesTextChanged();
    void showTwoFactorSetupChanged();

private:
    void SetSetupKey(const QString& value);
    void SetSetupQrCode(const QImage& value);
    void SetRecoveryCodesText(const QString& value);

    QString setupToken_;
    QString setupKey_;
    QImage setupQrCode_;
    QString recoveryCodesText_;
    bool showTwoFactorSetup_ = false;
    std::optional<Contracts::AppUserProfile> pendingUser_;
};

} // namespace Tarnivex::Server
