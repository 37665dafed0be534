#pragma once

#include "localization/CodedText.h"

#include "contracts/SupportContracts.h"

#include <QString>

#include <optional>

namespace Tarnivex::Workspace {

// The server's status words of a support request, compared whole and case-sensitively.
class SupportRequestStatuses {
public:
    SupportRequestStatuses() = delete;

    static inline const QString Waiting = QStringLiteral("waiting");
    static inline const QString CodeEntered = QStringLiteral("code_entered");
    static inline const QString AgentConnected = QStringLiteral("agent_connected");

    // "cancelled", "expired" or "ended".
    static bool IsClosed(const QString& status);
    // Why the request ended, as a reason to render; none when the record names none.
    static std::optional<Localization::CodedText> EndText(const Contracts::SupportRequestDto& request);
};

} // namespace Tarnivex::Workspace
