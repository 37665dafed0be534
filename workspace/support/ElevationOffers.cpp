/*
 * Decides both offers from exact state strings, each needing an online agent with control granted
 * first.
 */
#include "ElevationOffers.h"

namespace Tarnivex::Workspace {
namespace {

bool ControlGranted(bool agentOnline, const QString& control)
{
    return agentOnline && control == QLatin1String("granted");
}

} // namespace

bool ElevationOffers::CanRequestAdmin(bool agentOnline, const QString& control, const QString& elevation)
{
    if (!ControlGranted(agentOnline, control))
        return false;
    if (elevation.isNull())
        return true;
    // States outside these three leave the offer open, even one this code does not know.
    return elevation != QLatin1String("requested") && elevation != QLatin1String("elevating") &&
           elevation != QLatin1String("installed");
}

bool ElevationOffers::CanUpgradeToPermanent(bool agentOnline, const QString& control,
                                            const QString& elevation, const QString& elevationMode,
                                            bool permanent)
{
    // CanRequestAdmin refuses "installed" and this requires it, so the two offers never hold for
    // the same arguments.
    return ControlGranted(agentOnline, control) && !permanent && elevation == QLatin1String("installed") &&
           elevationMode == QLatin1String("one_time");
}

} // namespace Tarnivex::Workspace
