#pragma once

#include <exception>

namespace Tarnivex::Core {

// The caller asked to stop (its std::stop_token was requested).
class OperationCanceledException : public std::exception {
public:
    const char* what() const noexcept override { return "Opération annulée."; }
};

} // namespace Tarnivex::Core
