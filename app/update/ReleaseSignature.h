#pragma once
// ECDSA signatures of release texts: SHA-256 digest, the signature in its fixed-width r‖s form, public
// keys as Base64 DER SubjectPublicKeyInfo.
#include <QList>
#include <QString>

namespace Tarnivex::App {

class ReleaseSignature {
public:
    // True when one of the keys verifies `signatureBase64` over the UTF-8 bytes of `payload`. Keys that do
    // not decode or import are skipped.
    static bool Verify(const QString& payload, const QString& signatureBase64,
                       const QList<QString>& trustedPublicKeys);

    // The key lines of a key file: one Base64 key a line; blank lines and lines starting with "#" skipped.
    static QList<QString> ParseKeys(const QString& text);
};

} // namespace Tarnivex::App
