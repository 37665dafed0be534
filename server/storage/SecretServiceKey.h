#pragma once

#include "server/crypto/SecretBytes.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <string>

namespace Tarnivex::Server {

// The 32-byte key of the protected local files, kept in the desktop keyring (Secret Service, default
// collection) as standard Base64 under the attribute "usage" = "cle-chiffrement-locale-v1".
//
// libsecret and GLib are loaded by name on first use; the calls are libsecret's asynchronous ones, which
// complete on the GLib main context of the calling thread (Qt's loop on the UI thread), so nothing here
// blocks the thread that awaits.
class SecretServiceKey {
public:
    struct Options {
        // The keyring schema: the application's reverse-domain identifier.
        QString SchemaName = QStringLiteral("org.kestova.Console");
        std::string SecretLibrary = "libsecret-1.so.0";
        std::string GlibLibrary = "libglib-2.0.so.0";
        std::string GioLibrary = "libgio-2.0.so.0";
        std::string GobjectLibrary = "libgobject-2.0.so.0";
        // A keyring that neither answers nor fails (a prompt nobody sees) counts as failed after this.
        std::chrono::milliseconds TimeLimit{15000};
    };

    // The stored key, or a new random one stored in its place when none is stored or what is stored is
    // not Base64 of exactly 32 bytes. None when the keyring cannot be used (libraries missing, no
    // service, lookup error, store refused); each such case writes one trace line. Never throws.
    static QCoro::Task<std::optional<SecretBytes>> GetOrCreateAsync(Options options);
    static QCoro::Task<std::optional<SecretBytes>> GetOrCreateAsync() { return GetOrCreateAsync(Options{}); }

    static constexpr const char* UsageAttribute = "usage";
    static constexpr const char* UsageValue = "cle-chiffrement-locale-v1";
};

} // namespace Tarnivex::Server
