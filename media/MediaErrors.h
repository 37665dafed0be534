#pragma once

#include <stdexcept>

namespace Tarnivex::Media {

// The call is not valid in the object's state or for this value (a picture outside the limits).
class InvalidOperationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The platform cannot do what was asked (the decoding library refused to make a decoder).
class NotSupportedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The object was disposed before the call.
class ObjectDisposedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace Tarnivex::Media
