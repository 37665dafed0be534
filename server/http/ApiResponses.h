#pragma once

#include "core/TimeSource.h"
#include "server/http/ApiProblem.h"
#include "server/http/HttpResponse.h"

#include <optional>
#include <utility>

namespace Tarnivex::Server {

// Readers of a failed answer. Answers arrive whole (bounded by the client's 1 MiB limit), so none of them
// waits.
class ApiResponses {
public:
    // No status, 408, 429 and every status of 500 or more.
    static bool IsTransient(std::optional<int> statusCode);

    // The "Retry-After" wait (seconds or an HTTP date against the time source), clamped to 0..1 h.
    static std::optional<Core::Ticks> GetRetryAfter(const HttpResponse& response, Core::TimeSource& time);

    // The problem of a JSON or problem+JSON body; ApiProblem::None() for anything else or anything
    // unreadable.
    static ApiProblem ReadProblemDetails(const HttpResponse& response);
    static std::pair<std::optional<QString>, std::optional<QString>>
    ReadProblem(const HttpResponse& response);
    static std::optional<QString> ReadErrorCode(const HttpResponse& response);

    // A 401 that says the access token is invalid: a Bearer challenge with error="invalid_token", or the
    // problem code "invalid_token".
    static bool IsInvalidToken(const HttpResponse& response);
};

} // namespace Tarnivex::Server
