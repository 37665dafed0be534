#pragma once

#include <QString>

namespace Tarnivex::Session {

// The key codes sent to the remote computer: with the swap on, the technician's Meta keys act as Control
// keys there.
class TechnicianKeys {
public:
    static QString ForRemote(const QString& code, bool swap);
};

} // namespace Tarnivex::Session
