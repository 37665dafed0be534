#pragma once

#include <stdexcept>

namespace Tarnivex::Media {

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
