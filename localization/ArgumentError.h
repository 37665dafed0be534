#pragma once

#include <stdexcept>
#include <string>

namespace Tarnivex::Localization {

// A caller passed a missing or empty value that the operation requires; names the parameter.
class ArgumentError : public std::invalid_argument {
public:
    explicit ArgumentError(const std::string& parameter)
        : std::invalid_argument("missing argument: " + parameter), parameter_(parameter)
    {
    }
    const std::string& Parameter() const { return parameter_; }

private:
    std::string parameter_;
};

// A composite format text that is malformed or names an argument that was not given.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Tarnivex::Localization
