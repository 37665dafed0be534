#pragma once

#include <QString>

#include <exception>
#include <string>

namespace Tarnivex::Server {

// Base of the console's server errors: a message in the current language (or a fixed French text).
class ApiException : public std::exception {
public:
    explicit ApiException(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

} // namespace Tarnivex::Server
