#pragma once

#include "core/TimeSource.h"
#include "server/http/ApiException.h"

#include <exception>
#include <optional>

namespace Tarnivex::Server {

// The server cannot be used now (no answer, time-out, 408, 429, 5xx); callers retry later.
class ServerUnavailableException : public ApiException {
public:
    ServerUnavailableException(QString message, std::optional<Core::Ticks> retryAfter,
                               std::optional<int> statusCode, std::exception_ptr inner = nullptr)
        : ApiException(std::move(message)), retryAfter_(retryAfter), statusCode_(statusCode),
          inner_(std::move(inner))
    {
    }

    // The wait the server asked for, between 0 and 1 h.
    const std::optional<Core::Ticks>& RetryAfter() const { return retryAfter_; }
    // None when no answer arrived.
    const std::optional<int>& StatusCode() const { return statusCode_; }
    std::exception_ptr Inner() const { return inner_; }

private:
    std::optional<Core::Ticks> retryAfter_;
    std::optional<int> statusCode_;
    std::exception_ptr inner_;
};

} // namespace Tarnivex::Server
