#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace Tarnivex::Server::Hub {

// A JSON value of a hub message (arguments, stream items, results): member order kept, 64-bit integers
// exact, so that the records above can read them without a second parse.
using HubJson = nlohmann::ordered_json;

// The message kinds of the JSON hub protocol, numbered as on the wire.
enum class HubMessageType {
    Invocation = 1,
    StreamItem = 2,
    Completion = 3,
    StreamInvocation = 4,
    CancelInvocation = 5,
    Ping = 6,
    Close = 7,
};

// One hub message. Which members mean something depends on the type; the rest stay empty.
struct HubMessage {
    HubMessageType Type = HubMessageType::Ping;
    // Invocation (absent for a call that expects no answer), stream item, completion, stream invocation,
    // cancel invocation.
    QString InvocationId;
    // Invocation and stream invocation.
    QString Target;
    HubJson Arguments = HubJson::array();
    QStringList StreamIds;
    // Stream item.
    HubJson Item;
    // Completion: a result (HasResult) or an error (Error), or neither for a call without a value.
    bool HasResult = false;
    HubJson Result;
    // Completion and close.
    std::optional<QString> Error;
    // Close.
    bool AllowReconnect = false;

    static HubMessage Invocation(QString invocationId, QString target, HubJson arguments);
    static HubMessage Completion(QString invocationId, std::optional<HubJson> result,
                                 std::optional<QString> error = std::nullopt);
    static HubMessage Close(std::optional<QString> error, bool allowReconnect);
    static HubMessage Ping();
};

} // namespace Tarnivex::Server::Hub
