#include "VoiceProtocol.h"

#include "contracts/Json.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace Tarnivex::Contracts::Voice {

QString VoiceProtocol::FormatState(const QString& type, bool on)
{
    return QStringLiteral("{\"v\":1,\"t\":\"") + type + QStringLiteral("\",\"on\":") +
           (on ? QStringLiteral("1}") : QStringLiteral("0}"));
}

bool VoiceProtocol::TryParseState(QByteArrayView bytes, const QString& type, bool& on)
{
    QString found;
    bool state = false;
    if (!TryParseAnyState(bytes, found, state) || found != type) {
        return false;
    }
    on = state;
    return true;
}

bool VoiceProtocol::TryParseAnyState(QByteArrayView bytes, QString& type, bool& on)
{
    Contracts::JsonNode root;
    try {
        root = Contracts::ParseJson(bytes);
    } catch (const Contracts::JsonError&) {
        return false;
    }
    if (!root.is_object()) {
        return false;
    }
    const auto v = root.find("v");
    if (v == root.end() || !v->is_number_integer() || v->get<std::int64_t>() != 1 ||
        (v->is_number_unsigned() && v->get<std::uint64_t>() != 1)) {
        return false;
    }
    const auto t = root.find("t");
    if (t == root.end() || !t->is_string()) {
        return false;
    }
    const auto state = root.find("on");
    if (state == root.end() || !state->is_number_integer()) {
        return false;
    }
    if (state->is_number_unsigned()) {
        const auto value = state->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return false;
        }
        type = QString::fromStdString(t->get<std::string>());
        on = value != 0;
        return true;
    }
    const auto value = state->get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    type = QString::fromStdString(t->get<std::string>());
    on = value != 0;
    return true;
}

} // namespace Tarnivex::Contracts::Voice
