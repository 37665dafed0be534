/*
 * Reads the remote pointer's position and image from agent messages and supplies the request for a
 * new image. Each parser first resets its output to the default record, then checks the envelope
 * and every member, and fills the output only at the end, so a refused message leaves defaults and
 * never a half-read record. The overloads that take bytes read the message and hand it to the
 * overload that does the work. A shape passes through Base64 decoding and then inflation, with its
 * size checked before either.
 */
#include "protocols/PointerProtocol.h"

#include "protocols/Base64.h"
#include "protocols/MessageEnvelope.h"
#include "protocols/RecordText.h"

#include <zlib.h>

namespace Tarnivex::Contracts::Screen {
namespace {

constexpr std::int32_t MaxScreenSide = 16384;

bool IsScreenSide(const std::optional<std::int32_t>& side)
{
    // A missing side fails like one out of range, so callers may dereference the side once this
    // has returned true.
    return side && *side >= 1 && *side <= MaxScreenSide;
}

// Inflates a zlib stream into exactly `size` bytes: the stream must deliver that many, end there with a
// correct check value, and leave nothing after it.
std::optional<QByteArray> InflateExactly(const QByteArray& compressed, qsizetype size)
{
    // The bytes can stay unset because the image is returned only when the stream has written all
    // of them.
    QByteArray image(size, Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(image.data());
    stream.avail_out = static_cast<uInt>(size);
    int result = inflate(&stream, Z_FINISH);
    if (result != Z_STREAM_END && stream.avail_out == 0) {
        // The image is complete; what is left may only be the stream's end and its check value.
        Bytef extra = 0;
        stream.next_out = &extra;
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
        if (stream.avail_out == 0) {
            result = Z_DATA_ERROR;
        }
    }
    // Each test refuses a different stream: one that is damaged or cut off, one followed by
    // further bytes, and one that ends before the image is full.
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == uLong(size);
    // Runs on success and failure alike, since it frees the state that inflateInit allocated.
    inflateEnd(&stream);
    if (!complete) {
        return std::nullopt;
    }
    return image;
}

} // namespace

QString PointerPosition::ToString() const
{
    return RecordText("PointerPosition")
        .Add("X", X)
        .Add("Y", Y)
        .Add("ScreenWidth", ScreenWidth)
        .Add("ScreenHeight", ScreenHeight)
        .Add("Visible", Visible)
        .Add("Sequence", Sequence)
        .Add("Screen", Screen)
        .Text();
}

QString PointerShape::ToString() const
{
    return RecordText("PointerShape")
        .Add("Width", Width)
        .Add("Height", Height)
        .Add("HotX", HotX)
        .Add("HotY", HotY)
        .Add("Bgra", QStringLiteral("Byte[]"))
        .Text();
}

bool PointerProtocol::IsValidSize(std::int32_t width, std::int32_t height)
{
    return width >= 1 && width <= MaxShapeSide && height >= 1 && height <= MaxShapeSide;
}

bool PointerProtocol::TryParsePosition(QByteArrayView bytes, PointerPosition& position)
{
    return TryParsePosition(AgentMessage::Read(bytes), position);
}

bool PointerProtocol::TryParsePosition(const AgentMessage& agent, PointerPosition& position)
{
    position = PointerPosition{};
    const auto message = Envelope::Of(agent, "pos");
    if (!message) {
        return false;
    }
    const auto x = message->Member("x").Int32();
    const auto y = message->Member("y").Int32();
    const auto w = message->Member("w").Int32();
    const auto h = message->Member("h").Int32();
    const auto visible = message->Member("vis").Int32();
    const auto sequence = message->Member("s").Int64();
    if (!x || !y || !IsScreenSide(w) || !IsScreenSide(h) || !visible || !sequence) {
        return false;
    }
    // The screen: missing, or a number that is no 32-bit integer, is screen 0; any other type, or an
    // index outside 0 to 3, refuses.
    const JsonValue screenMember = message->Member("i");
    std::int32_t screen = 0;
    if (screenMember.Exists()) {
        if (!screenMember.IsNumber()) {
            return false;
        }
        screen = screenMember.Int32().value_or(0);
        // The cast turns a negative index into a large number (-1 becomes 4294967295), so one
        // comparison refuses both ends of the range.
        if (static_cast<std::uint32_t>(screen) > 3) {
            return false;
        }
    }
    // Any integer other than 0 counts as visible. The coordinates are not compared with the screen
    // size.
    position = PointerPosition{*x, *y, *w, *h, *visible != 0, *sequence, screen};
    return true;
}

bool PointerProtocol::TryParseShape(QByteArrayView bytes, PointerShape& shape)
{
    return TryParseShape(AgentMessage::Read(bytes), shape);
}

bool PointerProtocol::TryParseShape(const AgentMessage& agent, PointerShape& shape)
{
    shape = PointerShape{};
    const auto message = Envelope::Of(agent, "shape");
    if (!message) {
        return false;
    }
    const auto w = message->Member("w").Int32();
    const auto h = message->Member("h").Int32();
    const auto hx = message->Member("hx").Int32();
    const auto hy = message->Member("hy").Int32();
    // The hot spot must be a pixel of the image: with a width of 32, hx may be 0 to 31. The sides
    // are checked before they are used for the size of the buffer.
    if (!w || !h || !hx || !hy || !IsValidSize(*w, *h) || *hx < 0 || *hx >= *w || *hy < 0 || *hy >= *h) {
        return false;
    }
    const JsonValue pixels = message->Member("px");
    if (!pixels.IsString()) {
        return false;
    }
    // Base64 never needs an escape, but a sender may still write "\/" for "/".
    const auto plain = pixels.PlainString();
    const auto text = plain ? std::optional<std::string>() : pixels.Utf8String();
    const auto compressed = DecodeBase64(plain ? *plain : std::string_view(*text));
    if (!compressed) {
        return false;
    }
    // The product is taken in qsizetype; at the largest sides it is 128 × 128 × 4 = 65536 bytes.
    auto image = InflateExactly(*compressed, static_cast<qsizetype>(*w) * *h * 4);
    if (!image) {
        return false;
    }
    shape = PointerShape{*w, *h, *hx, *hy, std::move(*image)};
    return true;
}

const QString& PointerProtocol::RefreshMessage()
{
    // Built on the first call and kept, so the returned reference stays valid between calls.
    static const QString refresh = Envelope::Bare("refresh");
    return refresh;
}

} // namespace Tarnivex::Contracts::Screen
