#include "contracts/Json.h"
#include "contracts/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace Tarnivex::Contracts {
namespace {

constexpr int MaxDepth = 64;
// Objects of up to this many members find a repeated name without an index.
constexpr std::size_t SmallObject = 16;

// Builds the document tree under the nesting limit. The members of an object and the items of an array
// are gathered by moving them and the container is built once, with room for all of them, at its end: a
// growing object copies its members and frees the copies unzeroed, and a document may be a protected
// file's plaintext. For the same reason the reader's own text buffer is zeroed after each string.
class LimitedDomParser {
public:
    using number_integer_t = JsonNode::number_integer_t;
    using number_unsigned_t = JsonNode::number_unsigned_t;
    using number_float_t = JsonNode::number_float_t;
    using string_t = JsonNode::string_t;
    using binary_t = JsonNode::binary_t;

    explicit LimitedDomParser(JsonNode& root) : root_(root) {}

    bool null() { return Add(JsonNode(nullptr)); }
    bool boolean(bool value) { return Add(JsonNode(value)); }
    bool number_integer(number_integer_t value) { return Add(JsonNode(value)); }
    bool number_unsigned(number_unsigned_t value) { return Add(JsonNode(value)); }
    bool number_float(number_float_t value, const string_t&) { return Add(JsonNode(value)); }
    bool string(string_t& value)
    {
        Add(JsonNode(value));
        std::fill(value.begin(), value.end(), '\0');
        return true;
    }
    bool binary(binary_t& value) { return Add(JsonNode(std::move(value))); }

    bool start_object(std::size_t)
    {
        Enter(true);
        return true;
    }
    bool key(string_t& name)
    {
        open_.back().key = name;
        return true;
    }
    bool end_object()
    {
        Open done = Leave();
        JsonNode object = JsonNode::object();
        // The ordered object is a vector underneath: its members are appended there directly, since its own
        // insertion searches every member and would make a large object cost the square of its size.
        auto& kept = static_cast<JsonNode::object_t::Container&>(object.get_ref<JsonNode::object_t&>());
        kept.reserve(done.members.size());
        // A member named twice keeps its first place and its later value. Small objects look the name up
        // among the members; larger ones through an index of the names (views of the kept keys, which do
        // not move once the room is reserved).
        const bool indexed = done.members.size() > SmallObject;
        std::unordered_map<std::string_view, std::size_t> places;
        if (indexed) {
            places.reserve(done.members.size());
        }
        for (auto& [name, value] : done.members) {
            std::size_t place = kept.size();
            if (indexed) {
                if (const auto it = places.find(name); it != places.end()) {
                    place = it->second;
                }
            } else {
                for (std::size_t i = 0; i < kept.size(); ++i) {
                    if (kept[i].first == name) {
                        place = i;
                        break;
                    }
                }
            }
            if (place < kept.size()) {
                kept[place].second = std::move(value);
                continue;
            }
            kept.emplace_back(std::move(name), std::move(value));
            if (indexed) {
                places.emplace(kept.back().first, place);
            }
        }
        return Add(std::move(object));
    }
    bool start_array(std::size_t)
    {
        Enter(false);
        return true;
    }
    bool end_array()
    {
        Open done = Leave();
        JsonNode array = JsonNode::array();
        auto& items = array.get_ref<JsonNode::array_t&>();
        items.reserve(done.items.size());
        for (JsonNode& item : done.items) {
            items.push_back(std::move(item));
        }
        return Add(std::move(array));
    }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
    struct Open {
        bool isObject = false;
        string_t key;
        std::vector<std::pair<string_t, JsonNode>> members;
        std::vector<JsonNode> items;
    };

    void Enter(bool isObject)
    {
        if (open_.size() >= static_cast<std::size_t>(MaxDepth)) {
            throw JsonError("JSON nested deeper than 64 levels");
        }
        open_.push_back(Open{isObject, {}, {}, {}});
    }
    Open Leave()
    {
        Open done = std::move(open_.back());
        open_.pop_back();
        return done;
    }
    bool Add(JsonNode&& value)
    {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (open_.back().isObject) {
            open_.back().members.emplace_back(std::move(open_.back().key), std::move(value));
        } else {
            open_.back().items.push_back(std::move(value));
        }
        return true;
    }

    JsonNode& root_;
    std::vector<Open> open_;
};

constexpr char Hex[] = "0123456789abcdef";

void AppendEscapedAscii(JsonText& out, char16_t c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    default:
        if (c < 0x20) {
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

void JsonWriter::Int(long long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void JsonWriter::Double(double value)
{
    if (!std::isfinite(value)) {
        throw JsonWriteError("a NaN or infinite number cannot be written as JSON");
    }
    if (value == 0 && std::signbit(value)) {
        // "-0" reads back as the integer zero, which has no sign: the fraction keeps the value a double.
        out_ += "-0.0";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void JsonWriter::String(const QString& value)
{
    if (value.isNull()) {
        Null();
        return;
    }
    out_ += '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(value.utf16());
    const char16_t* end = p + value.size();
    for (; p < end; ++p) {
        const char16_t c = *p;
        if (c < 0x80) {
            AppendEscapedAscii(out_, c);
        } else if (c >= 0xD800 && c <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            AppendUtf8(out_, CombineSurrogates(c, p[1]));
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form.
            AppendUtf8(out_, 0xFFFD);
        } else {
            AppendUtf8(out_, c);
        }
    }
    out_ += '"';
}

void JsonWriter::String(std::string_view utf8)
{
    out_ += '"';
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) < 0x80) {
            AppendEscapedAscii(out_, static_cast<char16_t>(c));
        } else {
            out_ += c;
        }
    }
    out_ += '"';
}

void JsonWriter::Guid(const QUuid& value)
{
    char text[38];
    int n = 0;
    text[n++] = '"';
    const auto hex = [&](unsigned long long v, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            text[n++] = Hex[(v >> shift) & 0xF];
        }
    };
    hex(value.data1, 8);
    text[n++] = '-';
    hex(value.data2, 4);
    text[n++] = '-';
    hex(value.data3, 4);
    text[n++] = '-';
    hex(value.data4[0], 2);
    hex(value.data4[1], 2);
    text[n++] = '-';
    for (int i = 2; i < 8; ++i) {
        hex(value.data4[i], 2);
    }
    text[n++] = '"';
    out_.append(text, n);
}

void JsonWriter::Time(const DateTimeOffset& value)
{
    out_ += '"';
    out_ += value.ToIsoString();
    out_ += '"';
}

namespace {
JsonNode ParseLimited(std::string_view utf8, bool wholeInput)
{
    // The library's reader takes a NUL byte for the end of the input and would ignore what follows it. No
    // JSON text holds one (inside a string it must be escaped), so whole input with a NUL is refused.
    if (wholeInput && utf8.find('\0') != std::string_view::npos) {
        throw JsonError("JSON text holds a NUL byte");
    }
    JsonNode root;
    LimitedDomParser sax(root);
    try {
        JsonNode::sax_parse(utf8.begin(), utf8.end(), &sax, nlohmann::detail::input_format_t::json,
                            wholeInput, false);
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(e.what());
    }
    return root;
}
} // namespace

JsonNode ParseJson(std::string_view utf8)
{
    return ParseLimited(utf8, true);
}

JsonNode ParseFirstJsonValue(QByteArrayView utf8)
{
    return ParseLimited(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())), false);
}

JsonNode ParseJson(QByteArrayView utf8)
{
    return ParseJson(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())));
}

QString GuidText(const QUuid& value)
{
    return value.toString(QUuid::WithoutBraces);
}

std::optional<QUuid> ParseGuid(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::uint8_t bytes[16];
    int b = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
}

} // namespace Tarnivex::Contracts
