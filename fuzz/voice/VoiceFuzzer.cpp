// What the other computer says of its microphone and camera. The reader of one type accepts exactly what the
// reader of any state reads as that type, with the same state; a known type's state reads back the same once
// the console writes it.
#include "fuzz/support/FuzzCheck.h"
#include "protocols/VoiceProtocol.h"

#include <cstddef>
#include <cstdint>

using Kestova::Fuzz::Check;
using Tarnivex::Contracts::Voice::VoiceProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString type;
    bool on = false;
    const bool any = VoiceProtocol::TryParseAnyState(bytes, type, on);
    for (const char* word : {"mic", "cam"}) {
        const QString known = QString::fromLatin1(word);
        bool state = false;
        const bool read = VoiceProtocol::TryParseState(bytes, known, state);
        Check(read == (any && type == known));
        Check(!read || state == on);
        if (read) {
            bool again = !state;
            Check(VoiceProtocol::TryParseState(VoiceProtocol::FormatState(known, state).toUtf8(), known,
                                               again));
            Check(again == state);
        }
    }
    return 0;
}
