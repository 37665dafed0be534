#pragma once

#include "core/Errors.h"

#include <string>

namespace Tarnivex::Transport::Native {

// What the binding raises when the engine refuses an operation: a bad argument or a closed connection
// (Invalid), or the engine's own failure (Failure).
class RtcError : public Core::InvalidOperationError {
public:
    enum class Kind { Invalid, Failure };

    RtcError(Kind kind, const std::string& message) : Core::InvalidOperationError(message), kind_(kind) {}
    Kind GetKind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace Tarnivex::Transport::Native
