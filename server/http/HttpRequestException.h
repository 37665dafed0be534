#pragma once

#include <exception>
#include <string>

namespace Tarnivex::Server {

// The exchange produced no usable answer: no connection, a TLS failure, a connection broken while reading,
// a malformed answer or a body over the client's limit.
class HttpRequestException : public std::exception {
public:
    enum class Kind { Connection, Tls, Broken, Protocol, TooLarge };

    HttpRequestException(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind GetKind() const { return kind_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string message_;
};

} // namespace Tarnivex::Server
