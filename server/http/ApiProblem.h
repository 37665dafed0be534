#pragma once

#include "localization/CodedText.h"

#include <QString>

#include <optional>

namespace Tarnivex::Server {

// What a failed answer's problem body says: the server's error code, a free detail and a coded reason.
struct ApiProblem {
    std::optional<QString> Code;
    std::optional<QString> Detail;
    std::optional<Localization::CodedText> Reason;

    static const ApiProblem& None()
    {
        static const ApiProblem none;
        return none;
    }

    bool operator==(const ApiProblem&) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Server
