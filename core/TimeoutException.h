#pragma once

#include "core/OperationCanceledException.h"

namespace Tarnivex::Core {

// A time limit of the operation elapsed before it completed.
class TimeoutException : public OperationCanceledException {
public:
    const char* what() const noexcept override { return "Délai dépassé."; }
};

} // namespace Tarnivex::Core
