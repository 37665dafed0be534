#pragma once

#include <QByteArrayView>
#include <QString>

namespace Tarnivex::Contracts::Voice {

// The state messages of the "voice" channel: {"v":1,"t":"mic","on":1} and the like.
class VoiceProtocol {
public:
    // `type` is a fixed ASCII word ("mic", "cam") and is written as it is.
    static QString FormatState(const QString& type, bool on);
    static bool TryParseState(QByteArrayView bytes, const QString& type, bool& on);
    // Any state message, read once: its type and its state.
    static bool TryParseAnyState(QByteArrayView bytes, QString& type, bool& on);
};

} // namespace Tarnivex::Contracts::Voice
