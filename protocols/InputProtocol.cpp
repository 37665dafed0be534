/*
 * Builds the JSON text of the pointer, button, wheel, key, text and guide messages. Most are put
 * together by plain appending between Envelope::Start and Envelope::Finish, without escaping, so
 * what goes in must not need any. Typed text can hold any character and therefore goes through
 * MessageWriter.
 */
#include "protocols/InputProtocol.h"
#include "core/Errors.h"

#include "protocols/MessageEnvelope.h"
#include "protocols/MessageWriter.h"

namespace Tarnivex::Contracts::Screen {
namespace {

QString Position(std::string_view type, std::int32_t screen, double x, double y)
{
    std::string out = Envelope::Start(type);
    AppendPosition(out, x, y, screen);
    return Envelope::Finish(out);
}

QString WithInteger(std::string_view type, std::string_view member, std::int64_t value)
{
    std::string out = Envelope::Start(type);
    AppendIntegerMember(out, member, value);
    return Envelope::Finish(out);
}

// KeyMessage pastes the name between quotation marks unescaped, so this check is what keeps the
// JSON well formed: a quotation mark, a backslash or an accented letter is refused, and so is an
// empty name.
bool IsKeyName(QStringView code)
{
    if (code.isEmpty()) {
        return false;
    }
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))) {
            return false;
        }
    }
    return true;
}

} // namespace

QString InputProtocol::MoveMessage(std::int32_t screen, double x, double y)
{
    return Position("move", screen, x, y);
}

QString InputProtocol::ButtonMessage(std::int32_t button, bool pressed)
{
    return WithInteger(pressed ? "down" : "up", "b", button);
}

QString InputProtocol::WheelMessage(std::int32_t delta)
{
    return WithInteger("wheel", "d", delta);
}

QString InputProtocol::KeyMessage(QStringView code, bool down)
{
    if (!IsKeyName(code)) {
        throw Core::ArgumentError::Naming("Nom de touche invalide.", "code");
    }
    std::string out = Envelope::Start(down ? "keydown" : "keyup");
    out += ",\"c\":\"";
    // Nothing is lost in Latin-1, as IsKeyName has let through ASCII only.
    out += code.toLatin1().toStdString();
    out += '"';
    return Envelope::Finish(out);
}

QString InputProtocol::TextMessage(QStringView text)
{
    // The size counts UTF-16 units, so a character outside the basic plane uses two of the 2000.
    if (text.isEmpty() || text.size() > MaxTextLength) {
        throw Core::ArgumentError::Naming("Texte vide ou trop long (2000 caractères au plus).", "text");
    }
    MessageWriter writer(MessageWriter::Escaping::Strict);
    writer.WriteStartObject();
    writer.WriteNumber("v", 1);
    writer.WritePropertyName("t");
    writer.WriteAsciiValue("text");
    writer.WriteString("text", text);
    writer.WriteEndObject();
    return writer.Text();
}

QString InputProtocol::WakeMessage()
{
    return Envelope::Bare("wake");
}

// The type is copied into the message unescaped and unchecked; callers pass a plain ASCII name.
QString GuideProtocol::Positioned(std::string_view type, std::int32_t screen, double x, double y)
{
    return Position(type, screen, x, y);
}

QString GuideProtocol::HideMessage()
{
    return Envelope::Bare("guide-hide");
}

} // namespace Tarnivex::Contracts::Screen
