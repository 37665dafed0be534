#pragma once

#include "server/http/ApiException.h"

#include "localization/SessionTexts.h"

namespace Tarnivex::Server {

// The session is over: the refresh token was refused or there is none.
class SessionEndedException : public ApiException {
public:
    SessionEndedException() : ApiException(Localization::SessionTexts::SessionEnded()) {}
};

} // namespace Tarnivex::Server
