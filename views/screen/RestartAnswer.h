#pragma once

#include <QString>

namespace Tarnivex::Views {

// The outcome of one restart request: whether the computer started the restart (or did not refuse it;
// else the confirmation stays open with the message under it), and the text to show, empty when the
// request was abandoned because its opener went away.
struct RestartAnswer {
    bool Requested = false;
    QString Message;

    bool operator==(const RestartAnswer& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Views
