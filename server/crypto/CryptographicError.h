#pragma once

#include <stdexcept>
#include <string>

namespace Tarnivex::Server {

// A failure of the cryptography: data that does not decrypt or verify, a key the library refuses, or the
// library itself failing. The message never carries key material or plaintext.
class CryptographicError : public std::runtime_error {
public:
    explicit CryptographicError(const std::string& message) : std::runtime_error(message) {}

    // The message of OpenSSL's most recent error on this thread after `what`, and the error queue cleared.
    static CryptographicError FromOpenSsl(const char* what);
};

} // namespace Tarnivex::Server
