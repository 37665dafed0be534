/*
 * Builds the exception text from OpenSSL's error queue.
 */
#include "server/crypto/CryptographicError.h"

#include <openssl/err.h>

namespace Tarnivex::Server {

CryptographicError CryptographicError::FromOpenSsl(const char* what)
{
    std::string message = what;
    // An empty queue gives code 0, and the message is then `what` alone.
    if (const unsigned long code = ERR_peek_last_error(); code != 0) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        message += " : ";
        message += text;
    }
    // Otherwise a later failure could report this old error.
    ERR_clear_error();
    return CryptographicError(message);
}

} // namespace Tarnivex::Server
