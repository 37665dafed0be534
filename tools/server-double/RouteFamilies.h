#pragma once

namespace Tarnivex::ServerDouble {

class ServerDouble;

// Each family registers its routes on the double's route table; later families (the hub, signalling) are
// added the same way.
void AddAuthRoutes(ServerDouble& server);
void AddAccountRoutes(ServerDouble& server);
void AddSupportRoutes(ServerDouble& server);
void AddDeviceRoutes(ServerDouble& server);
void AddDeviceAccessRoutes(ServerDouble& server);
void AddElevationRoutes(ServerDouble& server);
void AddTransferRoutes(ServerDouble& server);

} // namespace Tarnivex::ServerDouble
