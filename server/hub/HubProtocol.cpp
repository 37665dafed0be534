/*
 * Translates between hub messages and their JSON frames, and cuts incoming bytes into frames.
 * HubFrameReader collects bytes up to each record separator; a frame without its separator then
 * goes to TryParse or, during the handshake, to one of the handshake parsers. These share
 * TryParseObject, which turns every parse error into an empty result, so malformed input does not
 * throw. In the other direction Write and HandshakeResponse build an object and Framed appends the
 * separator.
 */
#include "server/hub/HubProtocol.h"

#include <stdexcept>

namespace Tarnivex::Server::Hub {

namespace {

// Built with an explicit length, so a NUL character inside the text does not cut it short.
std::string Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The value must be a string already checked by the caller; get_ref throws for another kind.
QString Text(const HubJson& value)
{
    const auto& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray Framed(const HubJson& object)
{
    // Compact output with non-ASCII characters left as UTF-8. Invalid UTF-8 inside a value is
    // replaced, where the library's default handler would throw.
    QByteArray out =
        QByteArray::fromStdString(object.dump(-1, ' ', false, HubJson::error_handler_t::replace));
    out.append(HubProtocol::RecordSeparator);
    return out;
}

// A string member, or none when it is absent; false when it is present with another kind.
bool OptionalString(const HubJson& object, const char* name, std::optional<QString>& out)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = Text(*it);
    return true;
}

// Absent, null and wrongly typed members all fail, and `out` then keeps its value.
bool RequiredString(const HubJson& object, const char* name, QString& out)
{
    std::optional<QString> value;
    if (!OptionalString(object, name, value) || !value)
        return false;
    out = *value;
    return true;
}

// The argument array is mandatory, the stream ids are optional. On false the message may be half
// filled, and TryParse discards it.
bool ReadArguments(const HubJson& object, HubMessage& message)
{
    const auto it = object.find("arguments");
    if (it == object.end() || !it->is_array())
        return false;
    message.Arguments = *it;
    const auto ids = object.find("streamIds");
    if (ids == object.end() || ids->is_null())
        return true;
    if (!ids->is_array())
        return false;
    for (const auto& id : *ids) {
        if (!id.is_string())
            return false;
        message.StreamIds.append(Text(id));
    }
    return true;
}

} // namespace

HubJson HubProtocol::ParseJson(QByteArrayView utf8)
{
    const auto limit = [](int depth, HubJson::parse_event_t, HubJson&) {
        // Throwing from the callback ends the parse at the first value nested too deeply, before
        // the rest is built.
        if (depth > MaxDepth)
            throw std::length_error("profondeur d'imbrication dépassée");
        return true;
    };
    // The last two arguments make syntax errors throw and keep comments invalid.
    return HubJson::parse(utf8.begin(), utf8.end(), limit, true, false);
}

std::optional<HubJson> HubProtocol::TryParseObject(QByteArrayView utf8)
{
    try {
        HubJson value = ParseJson(utf8);
        // Valid JSON of another kind, such as [1,2], ends in the empty result as well.
        if (value.is_object())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<HubMessage> HubProtocol::TryParse(QByteArrayView frame)
{
    const auto parsed = TryParseObject(frame);
    if (!parsed)
        return std::nullopt;
    const HubJson& object = *parsed;
    const auto type = object.find("type");
    // The type must be written as an integer: both "1" in quotes and 1.0 are refused.
    if (type == object.end() || !type->is_number_integer())
        return std::nullopt;
    HubMessage m;
    std::optional<QString> invocationId;
    if (!OptionalString(object, "invocationId", invocationId))
        return std::nullopt;
    // The message cannot tell an absent id from an empty one, so the kinds that require an id test
    // the optional instead.
    m.InvocationId = invocationId.value_or(QString());
    switch (type->get<long long>()) {
    case 1:
        m.Type = HubMessageType::Invocation;
        if (!RequiredString(object, "target", m.Target) || !ReadArguments(object, m))
            return std::nullopt;
        return m;
    case 2: {
        m.Type = HubMessageType::StreamItem;
        const auto item = object.find("item");
        // The item has to be present but may be null, which is a legitimate stream value.
        if (!invocationId || item == object.end())
            return std::nullopt;
        m.Item = *item;
        return m;
    }
    case 3: {
        m.Type = HubMessageType::Completion;
        if (!invocationId || !OptionalString(object, "error", m.Error))
            return std::nullopt;
        const auto result = object.find("result");
        // With both "error" and "result" the error wins. A null error counts as absent, and a null
        // result still sets HasResult.
        if (result != object.end() && !m.Error) {
            m.HasResult = true;
            m.Result = *result;
        }
        return m;
    }
    case 4:
        m.Type = HubMessageType::StreamInvocation;
        if (!invocationId || !RequiredString(object, "target", m.Target) || !ReadArguments(object, m))
            return std::nullopt;
        return m;
    case 5:
        m.Type = HubMessageType::CancelInvocation;
        if (!invocationId)
            return std::nullopt;
        return m;
    case 6:
        m.Type = HubMessageType::Ping;
        return m;
    case 7: {
        m.Type = HubMessageType::Close;
        if (!OptionalString(object, "error", m.Error))
            return std::nullopt;
        const auto allow = object.find("allowReconnect");
        // Absent or null leaves reconnection disallowed; a value that is not a boolean makes the
        // whole message unreadable.
        if (allow != object.end() && !allow->is_null()) {
            if (!allow->is_boolean())
                return std::nullopt;
            m.AllowReconnect = allow->get<bool>();
        }
        return m;
    }
    default:
        return std::nullopt;
    }
}

// Members appear in the order they are set, because HubJson keeps it: an invocation of "x" without
// id or arguments gives {"type":1,"target":"x","arguments":[]} and the separator.
QByteArray HubProtocol::Write(const HubMessage& message)
{
    HubJson o = HubJson::object();
    o["type"] = static_cast<int>(message.Type);
    switch (message.Type) {
    case HubMessageType::Invocation:
    case HubMessageType::StreamInvocation:
        // A plain invocation without an id expects no answer; a stream invocation always has one.
        if (!message.InvocationId.isEmpty() || message.Type == HubMessageType::StreamInvocation)
            o["invocationId"] = Utf8(message.InvocationId);
        o["target"] = Utf8(message.Target);
        // The array is written even when empty, since ReadArguments refuses an invocation without
        // one.
        o["arguments"] = message.Arguments.is_array() ? message.Arguments : HubJson::array();
        if (!message.StreamIds.isEmpty()) {
            HubJson ids = HubJson::array();
            for (const QString& id : message.StreamIds)
                ids.push_back(Utf8(id));
            o["streamIds"] = std::move(ids);
        }
        break;
    case HubMessageType::StreamItem:
        o["invocationId"] = Utf8(message.InvocationId);
        o["item"] = message.Item;
        break;
    case HubMessageType::Completion:
        o["invocationId"] = Utf8(message.InvocationId);
        if (message.Error)
            o["error"] = Utf8(*message.Error);
        else if (message.HasResult)
            o["result"] = message.Result;
        break;
    case HubMessageType::CancelInvocation:
        o["invocationId"] = Utf8(message.InvocationId);
        break;
    case HubMessageType::Ping:
        break;
    case HubMessageType::Close:
        if (message.Error)
            o["error"] = Utf8(*message.Error);
        // Left out when false, which TryParse reads back as false.
        if (message.AllowReconnect)
            o["allowReconnect"] = true;
        break;
    }
    return Framed(o);
}

QByteArray HubProtocol::HandshakeRequest()
{
    return QByteArray(R"({"protocol":"json","version":1})") + RecordSeparator;
}

// The two levels differ: an empty outer value means an unreadable answer, an empty inner one an
// accepted handshake, and a text the server's refusal. So {} is an acceptance.
std::optional<std::optional<QString>> HubProtocol::TryParseHandshakeResponse(QByteArrayView frame)
{
    const auto parsed = TryParseObject(frame);
    if (!parsed)
        return std::nullopt;
    const HubJson& object = *parsed;
    std::optional<QString> error;
    if (!OptionalString(object, "error", error))
        return std::nullopt;
    // A server that skips the handshake answer and sends a message at once is not speaking this protocol.
    if (!error && object.contains("type"))
        return std::nullopt;
    return std::optional<std::optional<QString>>(std::in_place, error);
}

// On false the outputs are not to be used: `protocol` may already be set when the version turns
// out to be missing.
bool HubProtocol::TryParseHandshakeRequest(QByteArrayView frame, QString& protocol, int& version)
{
    const auto parsed = TryParseObject(frame);
    if (!parsed || !RequiredString(*parsed, "protocol", protocol))
        return false;
    const HubJson& object = *parsed;
    const auto v = object.find("version");
    if (v == object.end() || !v->is_number_integer())
        return false;
    version = static_cast<int>(v->get<long long>());
    return true;
}

QByteArray HubProtocol::HandshakeResponse(const std::optional<QString>& error)
{
    HubJson o = HubJson::object();
    // Without an error the frame holds {}, which TryParseHandshakeResponse takes as acceptance.
    if (error)
        o["error"] = Utf8(*error);
    return Framed(o);
}

// Bytes may be split anywhere: "ab", a separator and "c" queue the frame "ab" and keep "c" until
// its separator arrives. The result concerns the unfinished rest alone; frames completed by the
// same call stay queued.
bool HubFrameReader::Append(QByteArrayView bytes)
{
    pending_.append(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = pending_.indexOf(HubProtocol::RecordSeparator, start);
        if (end < 0)
            break;
        frames_.push_back(pending_.mid(start, end - start));
        // Steps over the separator, so two in a row produce an empty frame.
        start = end + 1;
    }
    // Consumed bytes are removed once after the loop, which avoids shifting the buffer for each
    // frame.
    pending_.remove(0, start);
    return pending_.size() <= maxFrameBytes_;
}

// Hands each frame out once, in order of arrival; an unfinished frame stays in pending_.
std::vector<QByteArray> HubFrameReader::TakeFrames()
{
    return std::exchange(frames_, {});
}

// Drops the unfinished bytes too, so the next ones fed begin a new frame.
void HubFrameReader::Clear()
{
    pending_.clear();
    frames_.clear();
}

} // namespace Tarnivex::Server::Hub
