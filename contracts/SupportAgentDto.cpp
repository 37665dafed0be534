#include "contracts/SupportContracts.h"

namespace Tarnivex::Contracts {

bool SupportAgentDto::IsUnattended() const
{
    // Ordinal: "Acces permanent" without the accent, or in another letter case, is a real user name.
    return WindowsUser_ == QStringLiteral("Accès permanent");
}

} // namespace Tarnivex::Contracts
