#pragma once

#include "server/http/ApiException.h"
#include "server/http/ApiProblem.h"

#include <exception>
#include <optional>

namespace Tarnivex::Server {

// A call that reached the server and failed: the status (0 when a success body could not be read), the
// server's error code, detail and reason.
class AppApiException : public ApiException {
public:
    // The message of an unexpected status: "Unexpected server error (HTTP 404, not_found)."
    AppApiException(int statusCode, const ApiProblem& problem);
    // An unreadable success body: status 0, the reader's error inside.
    static AppApiException Unreadable(std::exception_ptr inner);

    int StatusCode() const { return statusCode_; }
    const std::optional<QString>& ErrorCode() const { return problem_.Code; }
    const std::optional<QString>& Detail() const { return problem_.Detail; }
    const std::optional<Localization::CodedText>& Reason() const { return problem_.Reason; }
    std::exception_ptr Inner() const { return inner_; }

private:
    AppApiException(QString message, int statusCode, std::exception_ptr inner);

    int statusCode_;
    ApiProblem problem_;
    std::exception_ptr inner_;
};

} // namespace Tarnivex::Server
