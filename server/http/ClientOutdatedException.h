#pragma once

#include "server/http/ApiException.h"

namespace Tarnivex::Server {

// The server refuses this console's version.
class ClientOutdatedException : public ApiException {
public:
    ClientOutdatedException() : ApiException(u"Redémarrez l'application pour la mettre à jour."_qs) {}
};

} // namespace Tarnivex::Server
