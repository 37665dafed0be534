/*
 * Converts FileControl values to control frames and back, and packs or unpacks data frames whose
 * payload stays raw bytes. Incoming control text goes through ParseControl, which checks version,
 * type and id, collects the optional members, then applies the length limits and MeetsTypeRules.
 * Format is the writing counterpart: it caps the reason text and the entry count but does not
 * validate the control it is given. Data frames carry ids as bytes in the order set by WriteId and
 * ReadId, while control frames carry them as text.
 */
#include "FileTransferProtocol.h"

#include "contracts/Json.h"
#include "protocols/JsonValue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace Tarnivex::Transport::Files {

using Localization::CodedText;

namespace {

using Contracts::JsonWriter;
using Contracts::Screen::JsonValue;

// Inclusive bounds for an entry's "modified" value. A number outside them leaves Modified unset
// instead of refusing the entry.
constexpr qint64 MinModifiedMilliseconds = -62'135'596'800'000LL;
constexpr qint64 MaxModifiedMilliseconds = 253'402'300'799'999LL;

// Starts with a comma, so a member must already stand in the object. The name goes out raw and
// must need no JSON escaping.
void Member(JsonWriter& w, const char* name)
{
    w.Raw(',');
    w.Raw('"');
    w.Raw(name);
    w.Raw("\":");
}

void Text(JsonWriter& w, const QString& value)
{
    w.String(value.isNull() ? QStringLiteral("") : value);
}

// A missing member and one of another kind both give nullopt, so "folder":5 reads like no folder
// at all.
std::optional<QString> StringMember(const JsonValue& object, const char* name)
{
    const JsonValue node = object.Member(name);
    if (!node.IsString()) {
        return std::nullopt;
    }
    return node.String();
}

// Stricter than StringMember: the member may be left out, but "size":"12" refuses the frame or
// entry.
bool NumberOrAbsent(const JsonValue& object, const char* name)
{
    const JsonValue node = object.Member(name);
    return !node.Exists() || node.IsNumber();
}

bool IsTrue(const JsonValue& node)
{
    return node.Type() == JsonValue::Kind::True;
}

// Both bounds are inclusive and count UTF-16 units. An absent value fails, so this is a presence
// check too.
bool LengthIn(const std::optional<QString>& value, qsizetype low, qsizetype high)
{
    return value && value->size() >= low && value->size() <= high;
}

bool IsHash(const QString& value)
{
    if (value.size() != 64) {
        return false;
    }
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))) {
            return false;
        }
    }
    return true;
}

// Rounds towards the earlier time, where C++ division rounds towards zero. With 10,000 ticks per
// millisecond, -15,000 ticks divide to -1 with remainder -5,000, and the correction gives -2;
// -20,000 has no remainder and stays -2.
qint64 FloorMilliseconds(const Contracts::DateTimeOffset& time)
{
    const qint64 ticks = time.UtcTicks() - Contracts::DateTimeOffset::UnixEpochTicks;
    qint64 ms = ticks / 10'000;
    if (ticks % 10'000 < 0) {
        --ms;
    }
    return ms;
}

// False makes ParseControl refuse the whole frame, not just this entry, which may be partly filled
// by then.
bool ReadEntry(const JsonValue& node, FolderEntry& entry)
{
    if (!node.IsObject()) {
        return false;
    }
    const auto name = StringMember(node, "name");
    const auto path = StringMember(node, "path");
    if (!LengthIn(name, 1, 1280) || !LengthIn(path, 1, 1280)) {
        return false;
    }
    entry.Name = *name;
    entry.Path = *path;
    entry.IsFile = IsTrue(node.Member("file"));
    // Folder entries end here, so their size and modified members are neither checked nor stored.
    if (!entry.IsFile) {
        return true;
    }
    if (!NumberOrAbsent(node, "size") || !NumberOrAbsent(node, "modified")) {
        return false;
    }
    if (const JsonValue size = node.Member("size"); size.Exists()) {
        const auto value = size.Int64();
        entry.Size = value && *value >= 0 ? *value : 0;
    }
    if (const JsonValue modified = node.Member("modified"); modified.Exists()) {
        const auto value = modified.Int64();
        if (value && *value >= MinModifiedMilliseconds && *value <= MaxModifiedMilliseconds) {
            entry.Modified = Contracts::DateTimeOffset::FromUnixMilliseconds(*value);
        }
    }
    return true;
}

// rawSize is the size before clamping, -1 when it is missing. It is passed separately because
// c.Size holds 0 both for a missing size and for a real 0, and an offer of an empty file must pass
// while one without a size must not.
bool MeetsTypeRules(const FileControl& c, qint64 rawSize)
{
    const QString& t = c.Type;
    if (t == FileControlTypes::Offer) {
        if (!LengthIn(c.Name, 1, 255) || rawSize < 0 || rawSize > FileTransferProtocol::LargeFileLimit) {
            return false;
        }
        // A destination and a folder exclude each other, but an offer may have neither.
        if (c.Destination) {
            if (*c.Destination != FileDestinations::Clipboard &&
                !FileDestinations::All().contains(*c.Destination)) {
                return false;
            }
            if (c.Folder) {
                return false;
            }
        }
        return true;
    }
    if (t == FileControlTypes::End) {
        return c.Hash && IsHash(*c.Hash);
    }
    if (t == FileControlTypes::Walk) {
        return c.Folder && !c.Folder->isEmpty();
    }
    if (t == FileControlTypes::Mkdir) {
        return c.Folder && !c.Folder->isEmpty() && LengthIn(c.Name, 1, 255);
    }
    if (t == FileControlTypes::Rename) {
        return c.Path && !c.Path->isEmpty() && LengthIn(c.Name, 1, 255);
    }
    if (t == FileControlTypes::Move) {
        return c.Path && !c.Path->isEmpty() && c.Folder && !c.Folder->isEmpty();
    }
    if (t == FileControlTypes::Delete || t == FileControlTypes::Fetch) {
        return c.Path && !c.Path->isEmpty();
    }
    return true;
}

// out is assigned only in the last step, so a refused frame leaves the caller's control unchanged.
bool ParseControl(QByteArrayView bytes, FileControl& out)
{
    if (bytes.size() < 2 || bytes[0] != FileTransferProtocol::ControlTag) {
        return false;
    }
    const QByteArrayView text = bytes.sliced(1);
    const auto parsed =
        JsonValue::ParseWhole(std::string_view(text.data(), static_cast<std::size_t>(text.size())));
    if (!parsed || !parsed->IsObject()) {
        return false;
    }
    const JsonValue& root = *parsed;
    if (root.Member("v").Int64() != 1) {
        return false;
    }
    FileControl c;
    const auto type = StringMember(root, "t");
    if (!type || !FileControlTypes::IsKnown(*type)) {
        return false;
    }
    c.Type = *type;
    const JsonValue id = root.Member("id");
    if (!id.IsString()) {
        return false;
    }
    const auto plainId = id.PlainString();
    // The owned string is built only when PlainString gives nothing. It is a named local because
    // the view passed to ParseGuid points into it.
    const auto escapedId = plainId ? std::optional<std::string>() : id.Utf8String();
    const auto guid = Contracts::ParseGuid(plainId ? *plainId : std::string_view(*escapedId));
    if (!guid) {
        return false;
    }
    c.Id = *guid;
    for (const char* name : {"size", "offset", "next", "caps"}) {
        if (!NumberOrAbsent(root, name)) {
            return false;
        }
    }
    c.Name = StringMember(root, "name");
    c.Destination = StringMember(root, "dest");
    c.Hash = StringMember(root, "hash");
    c.SavedAs = StringMember(root, "saved");
    c.Folder = StringMember(root, "folder");
    c.Path = StringMember(root, "path");

    const auto reasonText = StringMember(root, "reason");
    if (reasonText && reasonText->size() > CodedText::MaxTextLength) {
        return false;
    }
    // Without reason text, a code or arguments are ignored and Reason stays unset.
    if (reasonText) {
        const QJsonObject reasonMembers = [&] {
            QJsonObject members;
            members.insert(QStringLiteral("reason"), *reasonText);
            if (const auto code = StringMember(root, "reasonCode")) {
                members.insert(QStringLiteral("reasonCode"), *code);
            }
            if (const JsonValue args = root.Member("reasonArgs"); args.IsArray()) {
                QJsonArray list;
                args.ForEach([&list](const JsonValue& arg) {
                    // A non-string argument becomes null rather than being dropped, so the later
                    // ones keep their positions. Arguments beyond MaxArguments are ignored, not
                    // refused.
                    list.append(arg.IsString() ? QJsonValue(arg.String()) : QJsonValue(QJsonValue::Null));
                    return list.size() < CodedText::MaxArguments;
                });
                members.insert(QStringLiteral("reasonArgs"), list);
            }
            return members;
        }();
        c.Reason = CodedText::TryRead(reasonMembers, u"reasonCode", u"reason", u"reasonArgs");
    }

    qint64 rawSize = -1;
    if (const JsonValue size = root.Member("size"); size.Exists()) {
        rawSize = size.Int64().value_or(-1);
    }
    c.Size = rawSize >= 1 ? rawSize : 0;
    qint64 offset = 0;
    if (const JsonValue node = root.Member("offset"); node.Exists()) {
        offset = node.Int64().value_or(0);
    }
    c.Offset = offset;
    // Unlike Offset, Next stays empty when absent, so a given 0 can be told from no value.
    if (const JsonValue node = root.Member("next"); node.Exists()) {
        c.Next = node.Int64();
    }
    if (const JsonValue node = root.Member("caps"); node.Exists()) {
        const auto caps = node.Int64();
        // The range test comes before the narrowing cast: 4,294,967,297 would otherwise be cut to
        // 1 and read as ServesFolders.
        c.Capabilities =
            caps && *caps >= std::numeric_limits<qint32>::min() && *caps <= std::numeric_limits<qint32>::max()
                ? static_cast<qint32>(*caps)
                : 0;
    }
    c.Overwrite = IsTrue(root.Member("overwrite"));
    c.Permanent = IsTrue(root.Member("permanent"));

    if (const JsonValue entries = root.Member("entries"); entries.Exists()) {
        // The count is checked before memory is reserved for it. An empty array gives an empty
        // list, which differs from having no entries member.
        const std::size_t count = entries.IsArray() ? entries.Count() : 0;
        if (!entries.IsArray() || count > static_cast<std::size_t>(FileTransferProtocol::MaxEntries)) {
            return false;
        }
        QList<FolderEntry> list;
        list.reserve(static_cast<qsizetype>(count));
        const bool read = entries.ForEach([&list](const JsonValue& node) {
            FolderEntry entry;
            if (!ReadEntry(node, entry)) {
                return false;
            }
            list.append(std::move(entry));
            return true;
        });
        if (!read) {
            return false;
        }
        c.Entries = std::move(list);
    }

    // These limits hold for every type. An empty folder or path is refused even where the type has
    // no use for it, while an empty saved passes.
    if (c.SavedAs && c.SavedAs->size() > 1024) {
        return false;
    }
    if (c.Folder && !LengthIn(c.Folder, 1, 1024)) {
        return false;
    }
    if (c.Path && !LengthIn(c.Path, 1, 1280)) {
        return false;
    }
    if (c.Offset < 0 || (c.Next && *c.Next < 0)) {
        return false;
    }
    if (!MeetsTypeRules(c, rawSize)) {
        return false;
    }
    out = std::move(c);
    return true;
}

} // namespace

// Members at their default are left out and the reader restores them: offset 0, caps 0, overwrite
// and permanent false.
QByteArray FileTransferProtocol::Format(const FileControl& c)
{
    JsonWriter w;
    w.Raw(ControlTag);
    w.Raw("{\"v\":1,\"t\":");
    Text(w, c.Type);
    w.Raw(",\"id\":");
    w.Guid(c.Id);
    if (c.Name) {
        Member(w, "name");
        Text(w, *c.Name);
    }
    // An offer states its size even when it is 0, because the reader refuses an offer without one.
    if (c.Type == FileControlTypes::Offer) {
        Member(w, "size");
        w.Int(c.Size);
    }
    if (c.Destination) {
        Member(w, "dest");
        Text(w, *c.Destination);
    }
    if (c.Hash) {
        Member(w, "hash");
        Text(w, *c.Hash);
    }
    if (c.Reason) {
        Member(w, "reason");
        // Truncated because ParseControl refuses the whole frame when the reason exceeds
        // CodedText::MaxTextLength.
        Text(w, CodedText::Truncate(c.Reason->Text()));
        if (!c.Reason->Code().isEmpty()) {
            Member(w, "reasonCode");
            Text(w, c.Reason->Code());
            if (const QStringList* args = c.Reason->Args(); args && !args->isEmpty()) {
                Member(w, "reasonArgs");
                w.Raw('[');
                for (qsizetype i = 0; i < args->size() && i < CodedText::MaxArguments; ++i) {
                    if (i > 0) {
                        w.Raw(',');
                    }
                    if (args->at(i).isNull()) {
                        w.Null();
                    } else {
                        w.String(CodedText::Truncate(args->at(i)));
                    }
                }
                w.Raw(']');
            }
        }
    }
    if (c.SavedAs) {
        Member(w, "saved");
        Text(w, *c.SavedAs);
    }
    if (c.Folder) {
        Member(w, "folder");
        Text(w, *c.Folder);
    }
    if (c.Path) {
        Member(w, "path");
        Text(w, *c.Path);
    }
    if (c.Offset > 0) {
        Member(w, "offset");
        w.Int(c.Offset);
    }
    if (c.Next) {
        Member(w, "next");
        w.Int(*c.Next);
    }
    if (c.Capabilities != 0) {
        Member(w, "caps");
        w.Int(c.Capabilities);
    }
    if (c.Overwrite) {
        w.Raw(",\"overwrite\":true");
    }
    if (c.Permanent) {
        w.Raw(",\"permanent\":true");
    }
    if (c.Entries) {
        Member(w, "entries");
        w.Raw('[');
        // The reader refuses a longer list, so the surplus is dropped: of 2,500 entries the first
        // 2,000 go out.
        const qsizetype count = std::min<qsizetype>(c.Entries->size(), MaxEntries);
        for (qsizetype i = 0; i < count; ++i) {
            const FolderEntry& e = c.Entries->at(i);
            w.Raw(i > 0 ? ",{\"name\":" : "{\"name\":");
            Text(w, e.Name);
            w.Raw(",\"path\":");
            Text(w, e.Path);
            if (e.IsFile) {
                w.Raw(",\"file\":true,\"size\":");
                w.Int(e.Size);
                if (e.Modified) {
                    w.Raw(",\"modified\":");
                    w.Int(FloorMilliseconds(*e.Modified));
                }
            }
            w.Raw('}');
        }
        w.Raw(']');
    }
    w.Raw('}');
    return w.ToByteArray();
}

// out needs room for 16 bytes. The shifts give the same result on any host: data1 0x11223344 is
// written as 44 33 22 11.
void FileTransferProtocol::WriteId(const QUuid& id, char* out)
{
    const auto le32 = [&](std::uint32_t v, int at) {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    const auto le16 = [&](std::uint16_t v, int at) {
        out[at] = static_cast<char>(v & 0xFF);
        out[at + 1] = static_cast<char>(v >> 8);
    };
    le32(id.data1, 0);
    le16(id.data2, 4);
    le16(id.data3, 6);
    std::memcpy(out + 8, id.data4, 8);
}

// Inverse of WriteId; in must hold 16 bytes. Going through unsigned char avoids sign extension,
// which would let a byte such as 0xF0 set all the higher bits of the combined value.
QUuid FileTransferProtocol::ReadId(const char* in)
{
    const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])); };
    QUuid id;
    id.data1 = b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    id.data2 = static_cast<ushort>(b(4) | (b(5) << 8));
    id.data3 = static_cast<ushort>(b(6) | (b(7) << 8));
    std::memcpy(id.data4, in + 8, 8);
    return id;
}

// count must be from 0 to MaxDataPayload: the limit is not tested here, and TryParseData refuses a
// longer payload. With count 0 the frame is just the header.
QByteArray FileTransferProtocol::FormatData(const QUuid& id, const char* payload, qsizetype count)
{
    QByteArray frame(DataHeaderLength + count, Qt::Uninitialized);
    frame[0] = DataTag;
    WriteId(id, frame.data() + 1);
    if (count > 0) {
        std::memcpy(frame.data() + DataHeaderLength, payload, static_cast<std::size_t>(count));
    }
    return frame;
}

// id and payload are set only on success, and payload lives only as long as the buffer behind
// bytes. A header without content is accepted; the longest accepted frame is 17 + 16,384 = 16,401
// bytes.
bool FileTransferProtocol::TryParseData(QByteArrayView bytes, QUuid& id, QByteArrayView& payload)
{
    if (bytes.size() < DataHeaderLength || bytes[0] != DataTag ||
        bytes.size() - DataHeaderLength > MaxDataPayload) {
        return false;
    }
    id = ReadId(bytes.data() + 1);
    payload = bytes.sliced(DataHeaderLength);
    return true;
}

bool FileTransferProtocol::TryParseControl(QByteArrayView bytes, FileControl& control)
{
    return ParseControl(bytes, control);
}

bool FileTransferProtocol::TryReadControlId(QByteArrayView bytes, QUuid& id)
{
    if (bytes.isEmpty() || bytes[0] != ControlTag) {
        return false;
    }
    const char* p = bytes.data() + 1;
    const char* const end = bytes.data() + bytes.size();
    // One pass over the text: strings are skipped whole, nesting is counted, and a string in the place of a
    // top-level member's name is compared with "id". As the full reader does, the last "id" counts.
    std::optional<QUuid> found;
    // before holds the last significant character. In {"id":"X"} the brace marks "id" as a member
    // name and sets idName, the colon turns idName into idValue, and the string X is then parsed
    // as the id.
    int depth = 0;
    char before = 0;
    bool idName = false;
    bool idValue = false;
    while (p < end) {
        const char c = *p++;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        if (depth == 0 && c != '{') {
            return false;
        }
        if (c == '"') {
            const char* const start = p;
            bool escaped = false;
            while (p < end && *p != '"') {
                // Steps over the escaped character too, so that \" does not end the string.
                if (*p == '\\') {
                    escaped = true;
                    if (++p == end) {
                        break;
                    }
                }
                ++p;
            }
            if (p >= end) {
                break;
            }
            const std::string_view text(start, static_cast<std::size_t>(p - start));
            ++p;
            if (idValue) {
                found = escaped ? std::nullopt : Contracts::ParseGuid(text);
            }
            // Depth 1 keeps out ids in nested objects, and the test of before keeps out values: in
            // "name":"id" the character before is a colon.
            idName = depth == 1 && (before == '{' || before == ',') && !escaped && text == "id";
            idValue = false;
            before = c;
            continue;
        }
        if (idValue) {
            // An id that is not a string is no id.
            found.reset();
        }
        idValue = c == ':' && idName;
        idName = false;
        if (c == '{' || c == '[') {
            // The scan ends when the outer object closes, and text after it is not looked at.
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            break;
        }
        before = c;
    }
    if (!found) {
        return false;
    }
    id = *found;
    return true;
}

// Only the AcceptsLargeFiles bit counts: 6 (2 | 4) gives LargeFileLimit, 3 (1 | 2) gives
// SmallFileLimit.
qint64 FileTransferProtocol::MaxFileSizeFor(qint32 capabilities)
{
    return (capabilities & AcceptsLargeFiles) != 0 ? LargeFileLimit : SmallFileLimit;
}

} // namespace Tarnivex::Transport::Files
