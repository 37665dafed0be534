#pragma once

// The console's error family: every folder throws these, so that a caller catches one type whatever layer
// the call went through. Errors that only one subsystem raises (a sound stream, a file write) stay beside it.

#include <QString>

#include <stdexcept>
#include <string>

namespace Tarnivex::Core {

// A value a caller passed that the operation cannot take; Parameter() names the parameter at fault.
class ArgumentError : public std::invalid_argument {
public:
    // A missing or empty value that the operation requires.
    explicit ArgumentError(const std::string& parameter)
        : std::invalid_argument("missing argument: " + parameter), parameter_(parameter)
    {
    }
    ArgumentError(const std::string& message, std::string parameter)
        : std::invalid_argument(message), parameter_(std::move(parameter))
    {
    }
    // The message followed by the parameter's name in brackets: "Valeur hors limites. (color)".
    static ArgumentError Naming(const std::string& message, const std::string& parameter)
    {
        return ArgumentError(message + " (" + parameter + ")", parameter);
    }
    const std::string& Parameter() const { return parameter_; }

private:
    std::string parameter_;
};

// A value outside its enumeration or its limits.
class ArgumentOutOfRangeError : public ArgumentError {
public:
    explicit ArgumentOutOfRangeError(std::string parameter)
        : ArgumentError(Naming("Valeur hors limites.", parameter))
    {
    }
};

// The call is not valid in the object's state or for this value (a second start, an id already in use, a
// picture outside the limits, a failed engine call). Message() is the text as the user may be shown it.
class InvalidOperationError : public std::logic_error {
public:
    explicit InvalidOperationError(const std::string& message) : std::logic_error(message) {}
    explicit InvalidOperationError(const char* message) : std::logic_error(message) {}
    explicit InvalidOperationError(const QString& message) : std::logic_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// Data that cannot be read (a truncated parameter set, an Opus packet the decoder rejects).
class InvalidDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

} // namespace Tarnivex::Core
