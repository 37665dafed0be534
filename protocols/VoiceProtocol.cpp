/*
 * Builds the voice state messages as fixed JSON text and reads them back through the general agent
 * message reader. The parser for one expected type is a filter over the one that takes any type.
 */
#include "VoiceProtocol.h"

#include "protocols/AgentMessage.h"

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
    // Results stay in locals until the type matches, so a refused message leaves the caller's `on`
    // unchanged.
    if (!TryParseAnyState(bytes, found, state) || found != type) {
        return false;
    }
    on = state;
    return true;
}

bool VoiceProtocol::TryParseAnyState(QByteArrayView bytes, QString& type, bool& on)
{
    const auto message = Screen::AgentMessage::ReadWhole(bytes);
    if (!message.IsValid()) {
        return false;
    }
    const auto state = message.Object().Member("on").Int32();
    if (!state) {
        return false;
    }
    const std::string_view word = message.Type();
    type = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
    // Every non-zero integer reads as on, so 2 means the same as 1.
    on = *state != 0;
    return true;
}

} // namespace Tarnivex::Contracts::Voice
