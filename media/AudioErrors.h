#pragma once

#include "MediaErrors.h"

#include "localization/ArgumentError.h"

#include <stdexcept>
#include <string>

namespace Tarnivex::Media {

// A missing argument is a Localization::ArgumentError; this one is a value the operation cannot take.
// ParamName names the parameter at fault.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(const std::string& message, std::string paramName)
        : std::invalid_argument(message), ParamName(std::move(paramName))
    {
    }
    std::string ParamName;
};

// Data that cannot be read (an Opus packet the decoder rejects).
class InvalidDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stream of the sound server could not be opened, read or written.
class AudioIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sound client library (libpulse-simple) cannot be loaded; the message is the loader's.
class SoundLibraryMissingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Tarnivex::Media
