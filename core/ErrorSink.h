#pragma once

#include <QString>

#include <exception>
#include <typeinfo>

namespace Tarnivex::Core {

// Where errors that are kept go (the shell's error log). Writing never disturbs the caller.
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    // An absent error is written as "(erreur inconnue)".
    virtual void Write(const QString& category, std::exception_ptr error) const = 0;
};

// The text an error is kept or traced with: its type, its message, and the errors nested in it.
QString DescribeError(std::exception_ptr error);
QString DescribeError(const std::exception& error);

// The message of an error alone, as a trace line quotes it; "erreur inconnue" for an absent error or one
// that is not a std::exception.
QString MessageOf(const std::exception& error);
QString MessageOf(std::exception_ptr error);

// A type's name as written in the code ("Tarnivex::Core::InvalidOperationError").
QString TypeName(const std::type_info& type);
QString TypeName(const std::exception& error);

} // namespace Tarnivex::Core
