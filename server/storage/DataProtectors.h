#pragma once

#include "server/storage/IDataProtector.h"
#include "server/storage/SecretServiceKey.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace Tarnivex::Server {

// The protector of the console's protected files: AES-256-GCM under the keyring key.
class DataProtectors {
public:
    // The process's protector, made once on first use; none when OpenSSL offers no AES-GCM or the keyring
    // gives no key, and then none for the rest of the run (a keyring that appears later is used from the
    // next start). Callers that come while it is being made wait for the one result. Call it from the
    // UI thread: the keyring's answers arrive on that thread's loop.
    static QCoro::Task<std::shared_ptr<const IDataProtector>> DefaultAsync();

    // A protector made now from the keyring of `options`, not kept.
    static QCoro::Task<std::shared_ptr<const IDataProtector>> CreateAsync(SecretServiceKey::Options options);
};

} // namespace Tarnivex::Server
