#pragma once

#include <QString>

namespace Tarnivex::Workspace {

// The outcome of one restart request: whether the computer started the restart (or did not refuse it),
// and the text to show, empty when the request was abandoned because the panel went away.
struct RestartAnswer {
    bool Requested = false;
    QString Message;

    bool operator==(const RestartAnswer& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Workspace
