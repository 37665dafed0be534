/*
 * Writes and reads the clipboard messages for text, image chunks and file ids. Each reader clears
 * its output, runs the envelope pre-check with the size limit and the quoted type word, takes the
 * members from the parsed object, and fills the output only after the last check. The image writer
 * cuts a PNG into chunks that share an id, a digest and a total size; the image reader checks one
 * chunk at a time and leaves joining them to its caller.
 */
#include "protocols/ClipboardProtocol.h"

#include "contracts/Json.h"
#include "protocols/Base64.h"
#include "protocols/MessageEnvelope.h"
#include "protocols/MessageWriter.h"
#include "protocols/RecordText.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace Tarnivex::Contracts::Screen {
namespace {

// The quotes belong to the tokens: with its closing quote, the text token does not occur inside
// the other two.
constexpr std::string_view TextToken = "\"clipboard\"";
constexpr std::string_view ImageToken = "\"clipboard-image\"";
constexpr std::string_view FilesToken = "\"clipboard-files\"";
// A SHA-256 digest is 32 bytes, written as two hex digits each.
constexpr qsizetype HashLength = 64;

// Leaves the object open: the caller adds its own members and must close it with WriteEndObject.
void WriteHeader(MessageWriter& writer, std::string_view type)
{
    writer.WriteStartObject();
    writer.WriteNumber("v", 1);
    writer.WritePropertyName("t");
    writer.WriteAsciiValue(type);
}

std::string GuidAscii(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toStdString();
}

// A GUID string in the 36-character form, digits of either case.
std::optional<QUuid> ReadGuid(const JsonValue& value)
{
    if (!value.IsString()) {
        return std::nullopt;
    }
    if (const auto plain = value.PlainString()) {
        return ParseGuid(*plain);
    }
    const auto text = value.Utf8String();
    return ParseGuid(*text);
}

// An empty text passes, so the length has to be tested separately. Only ASCII digits and letters
// count, not their full-width forms.
bool IsHexDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    });
}

// Read as unsigned bytes, because a signed byte of 0x80 or more would spread its sign over the
// higher bits. The caller must make sure that four bytes exist at the offset.
std::uint32_t BigEndian32(QByteArrayView bytes, qsizetype offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Rounds up: a size of exactly one chunk gives 1, and one byte more gives 2. The sum is made in 64
// bits so that it cannot overflow for a large size.
std::int32_t ChunkCount(std::int32_t size)
{
    return static_cast<std::int32_t>(
        (static_cast<std::int64_t>(size) + ClipboardImageProtocol::ChunkBytes - 1) /
        ClipboardImageProtocol::ChunkBytes);
}

} // namespace

bool ClipboardProtocol::TryFormat(const QString& text, QString& message)
{
    message.clear();
    if (text.isEmpty() || text.size() > MaxTextLength) {
        return false;
    }
    MessageWriter writer(MessageWriter::Escaping::JsonOnly);
    // One UTF-16 unit takes at most three bytes in UTF-8, and 40 more cover the envelope, so 100
    // units reserve 340 bytes. Escapes can still push the text past that.
    writer.Reserve(static_cast<std::size_t>(text.size()) * 3 + 40);
    WriteHeader(writer, "clipboard");
    writer.WriteString("text", text);
    writer.WriteEndObject();
    // The earlier limit counts UTF-16 units, this one the encoded bytes with their escapes, so a
    // text that passes the first may still be refused here.
    if (writer.Utf8().size() > MaxMessageBytes) {
        return false;
    }
    message = writer.Text();
    return true;
}

bool ClipboardProtocol::TryParse(QByteArrayView bytes, QString& text)
{
    text.clear();
    // Tested before parsing, so that bytes which fail never reach the JSON reader. The overload
    // for a parsed message repeats the test, since its message may come from elsewhere.
    if (!Envelope::PassesPreCheck(bytes, MaxMessageBytes, TextToken)) {
        return false;
    }
    return TryParse(AgentMessage::Read(bytes), text);
}

bool ClipboardProtocol::TryParse(const AgentMessage& agent, QString& text)
{
    text.clear();
    if (!Envelope::PassesPreCheck(agent.Bytes(), MaxMessageBytes, TextToken)) {
        return false;
    }
    const auto message = Envelope::Of(agent, "clipboard");
    if (!message) {
        return false;
    }
    const JsonValue member = message->Member("text");
    if (!member.IsString()) {
        return false;
    }
    // Read into a local first, so that the caller's text stays empty when the length is refused.
    QString read = member.String();
    if (read.isEmpty() || read.size() > MaxTextLength) {
        return false;
    }
    text = std::move(read);
    return true;
}

QString ClipboardImageChunk::ToString() const
{
    // The data appears only as a fixed word, which keeps the image bytes out of the text.
    return RecordText("ClipboardImageChunk")
        .Add("Id", Id.toString(QUuid::WithoutBraces))
        .Add("Index", Index)
        .Add("Count", Count)
        .Add("Size", Size)
        .Add("Hash", Hash)
        .Add("Data", QStringLiteral("Byte[]"))
        .Text();
}

QString ClipboardImageProtocol::Hash(QByteArrayView png)
{
    // The result is in lower case, which matters wherever digests are compared as strings.
    return QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
}

bool ClipboardImageProtocol::IsShareable(QByteArrayView png)
{
    static constexpr unsigned char Signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Must come first, because the tests below read at fixed offsets, up to byte 23.
    if (png.size() < MinImageBytes || png.size() > MaxImageBytes) {
        return false;
    }
    // A PNG starts with its 8-byte signature and the 4-byte length of the first chunk, so that
    // chunk's name stands at 12, followed by the width at 16 and the height at 20, both
    // big-endian.
    if (std::memcmp(png.data(), Signature, sizeof Signature) != 0 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    const std::uint64_t width = BigEndian32(png, 16);
    const std::uint64_t height = BigEndian32(png, 20);
    // The product of two 32-bit values fits in 64 bits, so huge dimensions cannot wrap round to a
    // small number. The dimensions are those the header declares; nothing is decompressed here.
    return width != 0 && height != 0 && width * height <= MaxPixels;
}

std::optional<std::vector<QString>> ClipboardImageProtocol::Format(const QByteArray& png)
{
    // A new id for each call keeps the chunks of one sending apart from those of another, even for
    // the same image.
    return Format(png, QUuid::createUuid());
}

std::optional<std::vector<QString>> ClipboardImageProtocol::Format(const QByteArray& png, const QUuid& id)
{
    if (!IsShareable(png)) {
        return std::nullopt;
    }
    const std::string idText = GuidAscii(id);
    const std::string hash = Hash(png).toStdString();
    const auto size = static_cast<std::int32_t>(png.size());
    const std::int32_t count = ChunkCount(size);
    std::vector<QString> messages;
    messages.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const qsizetype offset = static_cast<qsizetype>(i) * ChunkBytes;
        // Each piece is encoded on its own, so that a chunk can be decoded and its length checked
        // without its neighbours. The last piece is whatever remains.
        const QByteArray data =
            png.mid(offset, std::min<qsizetype>(ChunkBytes, png.size() - offset)).toBase64();
        MessageWriter writer;
        writer.Reserve(static_cast<std::size_t>(data.size()) + 220);
        WriteHeader(writer, "clipboard-image");
        writer.WritePropertyName("id");
        writer.WriteAsciiValue(idText);
        writer.WriteNumber("i", i);
        writer.WriteNumber("n", count);
        writer.WriteNumber("size", size);
        writer.WritePropertyName("hash");
        writer.WriteAsciiValue(hash);
        // Base64 needs no escape, and escaping its "+" would let a chunk outgrow the message limit.
        writer.WritePropertyName("data");
        writer.WriteAsciiValue(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        writer.WriteEndObject();
        messages.push_back(writer.Text());
    }
    return messages;
}

bool ClipboardImageProtocol::TryParse(QByteArrayView bytes, ClipboardImageChunk& chunk)
{
    chunk = ClipboardImageChunk{};
    if (!Envelope::PassesPreCheck(bytes, MaxMessageBytes, ImageToken)) {
        return false;
    }
    return TryParse(AgentMessage::Read(bytes), chunk);
}

bool ClipboardImageProtocol::TryParse(const AgentMessage& agent, ClipboardImageChunk& chunk)
{
    chunk = ClipboardImageChunk{};
    if (!Envelope::PassesPreCheck(agent.Bytes(), MaxMessageBytes, ImageToken)) {
        return false;
    }
    const auto message = Envelope::Of(agent, "clipboard-image");
    if (!message) {
        return false;
    }
    const auto id = ReadGuid(message->Member("id"));
    const auto index = message->Member("i").Int32();
    const auto count = message->Member("n").Int32();
    const auto size = message->Member("size").Int32();
    const JsonValue hashMember = message->Member("hash");
    const JsonValue dataMember = message->Member("data");
    if (!id || !index || !count || !size || !hashMember.IsString() || !dataMember.IsString()) {
        return false;
    }
    QString hash = hashMember.String();
    if (hash.size() != HashLength || !IsHexDigits(hash)) {
        return false;
    }
    // The size is tested first and the count must be the one it implies, so the two cannot
    // disagree. A size one byte over a single chunk needs a count of 2 and allows index 0 or 1.
    if (*size < 1 || *size > MaxImageBytes || *count != ChunkCount(*size) || *index < 0 || *index >= *count) {
        return false;
    }
    // Data without escapes is decoded straight from the message bytes. Otherwise the decoded
    // string must stay alive while the view on it is in use, which is why it has a variable of its
    // own.
    const auto plain = dataMember.PlainString();
    const auto unescaped = plain ? std::optional<std::string>() : dataMember.Utf8String();
    auto data = DecodeBase64(plain ? *plain : std::string_view(*unescaped));
    if (!data) {
        return false;
    }
    // The last chunk holds the size less the full chunks before it: two chunks and 5 bytes make a
    // count of 3 and a last piece of 5. An exact multiple ends with a full chunk, not an empty
    // one.
    const qsizetype expected =
        *index < *count - 1 ? ChunkBytes
                            : static_cast<qsizetype>(*size) - static_cast<qsizetype>(*count - 1) * ChunkBytes;
    if (data->size() != expected) {
        return false;
    }
    chunk = ClipboardImageChunk{*id, *index, *count, *size, std::move(hash), std::move(*data)};
    return true;
}

std::optional<QString> ClipboardFilesProtocol::Format(std::span<const QUuid> ids)
{
    // The cap on ids also bounds the message, as each one takes 36 characters.
    if (ids.empty() || ids.size() > MaxIds) {
        return std::nullopt;
    }
    MessageWriter writer;
    WriteHeader(writer, "clipboard-files");
    writer.WriteStartArray("ids");
    for (const QUuid& id : ids) {
        writer.WriteAsciiValue(GuidAscii(id));
    }
    writer.WriteEndArray();
    writer.WriteEndObject();
    return writer.Text();
}

bool ClipboardFilesProtocol::TryParse(QByteArrayView bytes, std::vector<QUuid>& ids)
{
    ids.clear();
    if (!Envelope::PassesPreCheck(bytes, MaxMessageBytes, FilesToken)) {
        return false;
    }
    return TryParse(AgentMessage::Read(bytes), ids);
}

bool ClipboardFilesProtocol::TryParse(const AgentMessage& agent, std::vector<QUuid>& ids)
{
    ids.clear();
    if (!Envelope::PassesPreCheck(agent.Bytes(), MaxMessageBytes, FilesToken)) {
        return false;
    }
    const auto message = Envelope::Of(agent, "clipboard-files");
    if (!message) {
        return false;
    }
    const JsonValue list = message->Member("ids");
    if (!list.IsArray()) {
        return false;
    }
    std::vector<QUuid> read;
    const bool valid = list.ForEach([&read](const JsonValue& entry) {
        const auto id = ReadGuid(entry);
        // One bad entry spoils the whole list: a malformed id, a repeat, or one beyond the limit.
        // The count is tested before adding, so exactly MaxIds entries still pass, and the cap
        // keeps the linear search for repeats short.
        if (!id || read.size() == MaxIds || std::find(read.begin(), read.end(), *id) != read.end()) {
            return false;
        }
        read.push_back(*id);
        return true;
    });
    // An empty list is refused here just as the writer refuses to produce one.
    if (!valid || read.empty()) {
        return false;
    }
    ids = std::move(read);
    return true;
}

} // namespace Tarnivex::Contracts::Screen
