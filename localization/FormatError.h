#pragma once

#include <stdexcept>

namespace Tarnivex::Localization {

// A composite format text that is malformed or names an argument that was not given.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Tarnivex::Localization
