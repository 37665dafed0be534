/*
 * Carries one authenticator enrolment from its start to the hand-over of the user. Begin stores
 * the token, key and picture; Abandon clears them, while Confirmed replaces them with the recovery
 * codes and a pending user, which TakePendingUser hands out once. Displayed values go through the
 * private setters, which carry the change signals for QML; the token and the pending user have
 * none.
 */
#include "views/signin/LoginEnrolment.h"

#include "views/signin/LoginText.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace Tarnivex::Server {

QImage LoginEnrolment::LoadQrCode(const QString& base64Png)
{
    if (base64Png.isEmpty())
        return {};
    const auto decoded =
        QByteArray::fromBase64Encoding(base64Png.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    QByteArray bytes = *decoded;
    // QBuffer only points at the array, so `bytes` has to outlive the buffer and the reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The picture comes from the server: its size is checked before memory is given to it. No QR code needs
    // more than this, even enlarged.
    constexpr int LargestSide = 2048;
    // The PNG header gives the size before any pixels are decoded. A side of 2048 passes; 2049
    // gives a null image.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > LargestSide || size.height() > LargestSide)
        return {};
    QImage image = reader.read();
    buffer.close();
    return image;
}

void LoginEnrolment::Begin(const QString& setupToken, const QString& key, const QString& qrCodePng)
{
    setupToken_ = setupToken;
    SetSetupKey(key);
    SetSetupQrCode(LoadQrCode(qrCodePng));
}

void LoginEnrolment::Abandon()
{
    setupToken_ = QString();
    SetSetupKey(QString());
    DropQrCode();
}

void LoginEnrolment::Confirmed(const Contracts::AppUserProfile& user, const QStringList& recoveryCodes)
{
    setupToken_ = QString();
    pendingUser_ = user;
    SetSetupKey(QString());
    DropQrCode();
    SetRecoveryCodesText(recoveryCodes.join(u'\n'));
}

std::optional<Contracts::AppUserProfile> LoginEnrolment::TakePendingUser()
{
    SetRecoveryCodesText(QString());
    std::optional<Contracts::AppUserProfile> user = std::move(pendingUser_);
    // Moving out of an optional leaves it engaged with a moved-from value; without this reset a
    // second call would return that hollow user instead of none.
    pendingUser_.reset();
    return user;
}

void LoginEnrolment::SetSetupQrCode(const QImage& value)
{
    // Null images share the key 0, so dropping an absent picture emits nothing. Decoding the same
    // PNG twice gives different keys and does signal.
    if (setupQrCode_.cacheKey() == value.cacheKey())
        return;
    setupQrCode_ = value;
    Q_EMIT setupQrCodeChanged();
}

void LoginEnrolment::SetSetupKey(const QString& value)
{
    AssignText(*this, setupKey_, value, &LoginEnrolment::setupKeyChanged);
}

void LoginEnrolment::SetRecoveryCodesText(const QString& value)
{
    AssignText(*this, recoveryCodesText_, value, &LoginEnrolment::recoveryCodesTextChanged);
}

void LoginEnrolment::SetShowTwoFactorSetup(bool value)
{
    AssignValue(*this, showTwoFactorSetup_, value, &LoginEnrolment::showTwoFactorSetupChanged);
}

} // namespace Tarnivex::Server
