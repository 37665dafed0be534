#pragma once

// Arguments that the console itself must never produce; the formatters name the parameter.

#include <stdexcept>
#include <string>

namespace Tarnivex::Contracts::Screen {

class ArgumentException : public std::invalid_argument {
public:
    ArgumentException(const std::string& message, std::string parameter)
        : std::invalid_argument(message + " (" + parameter + ")"), parameter_(std::move(parameter))
    {
    }
    const std::string& ParamName() const { return parameter_; }

private:
    std::string parameter_;
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    explicit ArgumentOutOfRangeException(std::string parameter)
        : ArgumentException("Valeur hors limites.", std::move(parameter))
    {
    }
};

} // namespace Tarnivex::Contracts::Screen
