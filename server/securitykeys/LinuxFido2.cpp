/*
 * Gets a signature from a plugged-in key for one sign-in request. SignAsync moves the request, PIN
 * and stop token to a new thread, which runs Sign and hands the outcome back through a future.
 * Sign checks its input, probes the library, opens a key, fills an assertion and blocks until the
 * key answers. A failure code goes through StatusOf; a success is copied out while CeremonyHandles
 * still holds the assertion, because libfido2's pointers lead into it.
 */
#include "server/securitykeys/LinuxFido2.h"

#include "server/crypto/SecretBytes.h"
#include "server/securitykeys/LoadedFido2Library.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <openssl/crypto.h>

#include <climits>
#include <thread>

namespace Tarnivex::Server {

namespace {

// Closes and frees whatever the ceremony opened, whichever way it ends.
struct CeremonyHandles {
    Fido2Library& library;
    // A handle that is still null is skipped on destruction, so Sign can return at any step
    // without cleaning up.
    fido_dev_t* device = nullptr;
    fido_assert_t* assertion = nullptr;
    ~CeremonyHandles()
    {
        if (assertion) {
            library.assert_free(&assertion);
        }
        if (device) {
            // Closing does not release the handle, and freeing comes last because close still
            // needs it.
            library.dev_close(device);
            library.dev_free(&device);
        }
    }
};

// Returns an open device that the caller must close and free. A list that cannot be allocated or
// read gives null, just like no usable key.
fido_dev_t* OpenFirstKey(Fido2Library& library)
{
    fido_dev_info_t* list = library.dev_info_new(LinuxFido2::MaxDevices);
    if (!list) {
        return nullptr;
    }
    fido_dev_t* found = nullptr;
    std::size_t count = 0;
    if (library.dev_info_manifest(list, LinuxFido2::MaxDevices, &count) == FIDO_OK) {
        // The index is held to both the reported count and the size of the list.
        for (std::size_t i = 0; i < count && i < LinuxFido2::MaxDevices && !found; ++i) {
            fido_dev_t* device = library.dev_new();
            if (!device) {
                break;
            }
            const char* path = library.dev_info_path(library.dev_info_ptr(list, i));
            if (path && library.dev_open(device, path) == FIDO_OK) {
                if (library.dev_is_fido2(device)) {
                    found = device;
                    // Skips the free below, so the open handle survives; the loop condition then
                    // ends the search.
                    continue;
                }
                library.dev_close(device);
            }
            library.dev_free(&device);
        }
    }
    // Each path string belongs to the list, so the list goes only after the last open.
    library.dev_info_free(&list, LinuxFido2::MaxDevices);
    return found;
}

// Makes a deep copy that outlives the assertion; null or zero-length data gives an empty array.
QByteArray Copy(const unsigned char* data, std::size_t size)
{
    if (!data || size == 0) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace

// The aliasing constructor with an empty owner gives a pointer without a reference count, so
// dropping the last copy does not delete the shared instance.
LinuxFido2::LinuxFido2()
    : library_(std::shared_ptr<Fido2Library>(std::shared_ptr<void>(), &LoadedFido2Library::Shared()))
{
}

LinuxFido2::LinuxFido2(std::shared_ptr<Fido2Library> library) : library_(std::move(library)) {}

bool LinuxFido2::Probe()
{
    return LoadedFido2Library::Shared().Probe();
}

// The top three bits of the first byte are the CBOR major type, 2 for a byte string; the low five
// give the length or the size of the length field. Example: 0x58 0x25 gives type 2, info 24,
// header 2 and length 37, so size must be 39.
std::optional<QByteArray> LinuxFido2::UnwrapAuthenticatorData(const unsigned char* data, std::size_t size)
{
    if (!data || size == 0 || (data[0] >> 5) != 2) {
        return std::nullopt;
    }
    const unsigned info = data[0] & 0x1F;
    std::size_t header = 1;
    std::uint64_t length = 0;
    if (info < 24) {
        length = info;
    } else if (info <= 26) {
        // Info 24, 25 and 26 mean 1, 2 and 4 length bytes, so the header is 2, 3 or 5 bytes long.
        // Larger values are refused.
        header = 1 + (std::size_t{1} << (info - 24));
        if (size < header) {
            return std::nullopt;
        }
        for (std::size_t i = 1; i < header; ++i) {
            // Big-endian: the bytes 0x01 0x00 give 256.
            length = (length << 8) | data[i];
        }
    } else {
        return std::nullopt;
    }
    // Size is at least the header here, so the subtraction cannot wrap. Both truncated data and
    // trailing bytes fail the test.
    if (size - header != length) {
        return std::nullopt;
    }
    return Copy(data + header, static_cast<std::size_t>(length));
}

// Cancellation wins over the code. A code without a case of its own is logged and becomes Failed.
SecurityKeyStatus LinuxFido2::StatusOf(Fido2Library& library, int code, bool cancelled)
{
    if (cancelled) {
        return SecurityKeyStatus::Cancelled;
    }
    switch (code) {
    case 0x27: // operation denied
    case 0x2D: // keep-alive cancel
    // A key that nobody touched in time counts as cancelled, not as failed.
    case 0x2F: // user action time-out
    case 0x3A: // action time-out
        return SecurityKeyStatus::Cancelled;
    case 0x2B: // unsupported option
    case 0x36: // PIN required
        return SecurityKeyStatus::PinRequired;
    case 0x2E: // no credentials
        return SecurityKeyStatus::NotRecognized;
    case 0x31: // PIN invalid
    case 0x37: // PIN policy violation
        return SecurityKeyStatus::PinInvalid;
    case 0x32: // PIN blocked
    case 0x34: // PIN auth blocked
        return SecurityKeyStatus::PinBlocked;
    case 0x35:
        return SecurityKeyStatus::PinNotSet;
    case 0x3C:
        return SecurityKeyStatus::UvBlocked;
    case 0x3F:
        return SecurityKeyStatus::UvInvalid;
    default:
        break;
    }
    const char* text = library.strerr(code);
    qWarning().noquote() << QStringLiteral("Clé de sécurité : fido_dev_get_assert a échoué (%1, %2).")
                                .arg(code)
                                .arg(QString::fromUtf8(text ? text : ""));
    return SecurityKeyStatus::Failed;
}

// The PIN is checked before the library is touched, so one that is too long is reported even with
// no key plugged in.
SecurityKeyOutcome LinuxFido2::Sign(Fido2Library& library, const SecurityKeyRequest& request,
                                    const std::optional<QString>& pin, std::stop_token stop)
{
    if (stop.stop_requested()) {
        return SecurityKeyStatus::Cancelled;
    }
    // The PIN travels as NUL-terminated UTF-8 and is zeroed once the key has seen it.
    std::optional<SecretBytes> pinText;
    if (pin && !pin->isEmpty()) {
        QByteArray utf8 = pin->toUtf8();
        const auto size = static_cast<std::size_t>(utf8.size());
        // The limit counts UTF-8 bytes, not characters: 32 letters of two bytes each make 64 and
        // are refused.
        if (size > MaxPinBytes) {
            OPENSSL_cleanse(utf8.data(), size);
            return SecurityKeyStatus::PinTooLong;
        }
        // The extra byte is room for the terminator.
        pinText.emplace(size + 1);
        std::copy(utf8.cbegin(), utf8.cend(), pinText->data());
        OPENSSL_cleanse(utf8.data(), size);
    }
    if (!library.Probe()) {
        return SecurityKeyStatus::Failed;
    }

    // From here on the device belongs to the handles, which release it on every return.
    CeremonyHandles handles{library, OpenFirstKey(library)};
    if (!handles.device) {
        return SecurityKeyStatus::NoDevice;
    }
    const QByteArray hash = QCryptographicHash::hash(request.ClientData, QCryptographicHash::Sha256);
    const QByteArray rpId = request.RpId.toUtf8();
    handles.assertion = library.assert_new();
    // The null test comes first, so a failed allocation is not passed on to the setters.
    if (!handles.assertion || library.assert_set_rp(handles.assertion, rpId.constData()) != FIDO_OK ||
        library.assert_set_clientdata_hash(handles.assertion,
                                           reinterpret_cast<const unsigned char*>(hash.constData()),
                                           static_cast<std::size_t>(hash.size())) != FIDO_OK) {
        return SecurityKeyStatus::Failed;
    }
    for (const QByteArray& id : request.AllowCredentials) {
        if (library.assert_allow_cred(handles.assertion,
                                      reinterpret_cast<const unsigned char*>(id.constData()),
                                      static_cast<std::size_t>(id.size())) != FIDO_OK) {
            return SecurityKeyStatus::Failed;
        }
    }
    // Without a PIN the key must verify the user itself. One that cannot is reported before anyone
    // is asked to touch it. With a PIN the option is left unset.
    if (!pinText) {
        if (!library.dev_has_uv(handles.device)) {
            return SecurityKeyStatus::PinRequired;
        }
        if (library.assert_set_uv(handles.assertion, FIDO_OPT_TRUE) != FIDO_OK) {
            return SecurityKeyStatus::Failed;
        }
    }
    // The library takes an int: a count of 3,000,000,000 becomes 2,147,483,647 instead of
    // overflowing.
    library.dev_set_timeout(handles.device,
                            static_cast<int>(std::min<long long>(request.Timeout.count(), INT_MAX)));

    int code = 0;
    {
        // The callback's destructor waits for a cancel running on another thread, so the device is never
        // cancelled after it was closed.
        fido_dev_t* device = handles.device;
        std::stop_callback cancel(stop, [&library, device] { library.dev_cancel(device); });
        code = library.dev_get_assert(handles.device, handles.assertion,
                                      pinText ? reinterpret_cast<const char*>(pinText->data()) : nullptr);
    }
    pinText.reset();
    // Tested before the code, so a stop that arrives while the key is answering discards even a
    // finished signature.
    if (stop.stop_requested()) {
        return SecurityKeyStatus::Cancelled;
    }
    if (code != FIDO_OK) {
        return StatusOf(library, code, false);
    }
    // Success without any assertion is treated like the key's own "no credentials" answer and ends
    // as NotRecognized.
    if (library.assert_count(handles.assertion) == 0) {
        return StatusOf(library, 0x2E, false);
    }
    // Only the first assertion is read, here and below, even if the key returned several.
    const auto authenticatorData = UnwrapAuthenticatorData(library.assert_authdata_ptr(handles.assertion, 0),
                                                           library.assert_authdata_len(handles.assertion, 0));
    if (!authenticatorData) {
        return SecurityKeyStatus::Failed;
    }
    QByteArray userId = Copy(library.assert_user_id_ptr(handles.assertion, 0),
                             library.assert_user_id_len(handles.assertion, 0));
    QByteArray credentialId =
        Copy(library.assert_id_ptr(handles.assertion, 0), library.assert_id_len(handles.assertion, 0));
    QByteArray signature =
        Copy(library.assert_sig_ptr(handles.assertion, 0), library.assert_sig_len(handles.assertion, 0));
    // Stays empty when the key sent no user id, so callers see "none" and not a zero-length
    // handle.
    std::optional<QByteArray> userHandle;
    if (!userId.isEmpty()) {
        userHandle = std::move(userId);
    }
    return SecurityKeyOutcome(SecurityKeyStatus::Succeeded,
                              SecurityKeySignature(std::move(credentialId), *authenticatorData,
                                                   std::move(signature), std::move(userHandle)));
}

// The thread captures no `this`: it holds its own copy of the library pointer, so the ceremony can
// go on after this object is gone. The window handle is ignored.
QCoro::Task<SecurityKeyOutcome> LinuxFido2::SignAsync(SecurityKeyRequest request, std::uintptr_t,
                                                      std::optional<QString> pin, std::stop_token stop)
{
    QPromise<SecurityKeyOutcome> promise;
    QFuture<SecurityKeyOutcome> future = promise.future();
    std::thread([library = library_, request = std::move(request), pin = std::move(pin), stop,
                 promise = std::move(promise)]() mutable {
        promise.start();
        // The outcome if Sign throws. A result is thus added before finish, and the awaiting
        // coroutine has one to read.
        SecurityKeyOutcome outcome(SecurityKeyStatus::Failed);
        // An exception that left the thread function would end the process.
        try {
            outcome = Sign(*library, request, pin, stop);
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("Clé de sécurité : échec inattendu : ") +
                                        QString::fromUtf8(error.what());
        }
        promise.addResult(outcome);
        promise.finish();
    }).detach();
    SecurityKeyOutcome outcome = co_await future;
    co_return outcome;
}

} // namespace Tarnivex::Server
