#pragma once

#include "server/http/AppApiException.h"

#include <QLatin1String>

#include <exception>
#include <typeinfo>

namespace Tarnivex::Workspace {

// Whether a failure is the server's error answer with exactly this error code.
inline bool HasErrorCode(const std::exception_ptr& failure, const char* code)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Server::AppApiException& e) {
        return typeid(e) == typeid(Server::AppApiException) && e.ErrorCode() &&
               *e.ErrorCode() == QLatin1String(code);
    } catch (...) {
        return false;
    }
}

} // namespace Tarnivex::Workspace
