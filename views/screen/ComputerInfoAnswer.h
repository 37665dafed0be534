#pragma once

#include "contracts/ComputerInfoContracts.h"

#include <QString>

#include <optional>

namespace Tarnivex::Views {

// The outcome of one computer-information request: the inventory on success, else the message to show;
// both absent when the request was abandoned because its opener went away.
struct ComputerInfoAnswer {
    std::optional<Contracts::ComputerInfoDto> Info;
    std::optional<QString> Error;

    bool operator==(const ComputerInfoAnswer& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Views
