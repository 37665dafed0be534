#pragma once

#include "server/securitykeys/Fido2Library.h"
#include "server/securitykeys/ISecurityKeyPlatform.h"

#include <memory>

namespace Tarnivex::Server {

// Security keys through libfido2: the first FIDO2 key plugged in is asked for an assertion. Each
// ceremony runs on a thread of its own, because fido_dev_get_assert blocks until the key is touched,
// the time-out passes or the ceremony is cancelled; cancelling calls fido_dev_cancel on the open device.
// Ceremonies keep no shared state and may overlap.
class LinuxFido2 final : public ISecurityKeyPlatform {
public:
    static constexpr std::size_t MaxDevices = 16;
    static constexpr int MaxPinBytes = 63;

    // On the real libfido2 of this process.
    LinuxFido2();
    // On another implementation of the same calls (a test's device layer).
    explicit LinuxFido2(std::shared_ptr<Fido2Library> library);

    // The one-time probe of the real library (fido_init), cached for the process.
    static bool Probe();

    QCoro::Task<SecurityKeyOutcome> SignAsync(SecurityKeyRequest request, std::uintptr_t ownerWindow,
                                              std::optional<QString> pin, std::stop_token stop) override;
    // The cached probe of this platform's library.
    bool IsAvailable() override { return library_->Probe(); }
    bool OffersKeys() const override { return true; }
    bool AsksForPin() const override { return true; }

    // The whole ceremony, on the calling thread.
    static SecurityKeyOutcome Sign(Fido2Library& library, const SecurityKeyRequest& request,
                                   const std::optional<QString>& pin, std::stop_token stop);

    // The bytes inside the CBOR byte string in which libfido2 hands out the authenticator data; none
    // when the framing is not exactly one byte string.
    static std::optional<QByteArray> UnwrapAuthenticatorData(const unsigned char* data, std::size_t size);

    // The status of a non-zero libfido2 return code.
    static SecurityKeyStatus StatusOf(Fido2Library& library, int code, bool cancelled);

private:
    std::shared_ptr<Fido2Library> library_;
};

} // namespace Tarnivex::Server
