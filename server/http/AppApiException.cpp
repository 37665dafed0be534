/*
 * Builds the error for a call that reached the server and failed, with a display message made from
 * the status and error code, or a fixed one for a success body that could not be read.
 */
#include "server/http/AppApiException.h"

#include "localization/ClientTexts.h"
#include "localization/ServerTexts.h"

namespace Tarnivex::Server {

namespace {

QString StatusText(int statusCode, const ApiProblem& problem)
{
    QString status = QString::number(statusCode);
    if (problem.Code)
        status += u", "_qs + *problem.Code;
    return Localization::ClientTexts::UnexpectedHttpError(status);
}

} // namespace

AppApiException::AppApiException(int statusCode, const ApiProblem& problem)
    : ApiException(StatusText(statusCode, problem)), statusCode_(statusCode), problem_(problem)
{
}

AppApiException::AppApiException(QString message, int statusCode, std::exception_ptr inner)
    : ApiException(std::move(message)), statusCode_(statusCode), inner_(std::move(inner))
{
}

AppApiException AppApiException::Unreadable(std::exception_ptr inner)
{
    // 0 is no HTTP status, so callers can tell this case from a refused call.
    return AppApiException(Localization::ServerTexts::UnreadableResponse(), 0, std::move(inner));
}

} // namespace Tarnivex::Server
