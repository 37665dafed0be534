#pragma once

#include "contracts/ComputerInfoContracts.h"

#include <QString>

#include <optional>

namespace Tarnivex::Workspace {

// The outcome of one computer-information request: the inventory on success, else the message to show;
// both absent when the request was abandoned because the panel went away.
struct ComputerInfoAnswer {
    std::optional<Contracts::ComputerInfoDto> Info;
    std::optional<QString> Error;

    bool operator==(const ComputerInfoAnswer& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Workspace
