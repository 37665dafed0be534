#pragma once

#include <QString>

namespace Tarnivex::Workspace {

// Whether a support request may ask for administrator rights, or turn one-time rights into permanent
// access. States are the server's and the agent's strings, compared exactly; a null string is none.
class ElevationOffers {
public:
    ElevationOffers() = delete;

    static bool CanRequestAdmin(bool agentOnline, const QString& control, const QString& elevation);
    static bool CanUpgradeToPermanent(bool agentOnline, const QString& control, const QString& elevation,
                                      const QString& elevationMode, bool permanent);
};

} // namespace Tarnivex::Workspace
