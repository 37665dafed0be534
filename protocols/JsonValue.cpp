/*
 * Checks a message once, then reads it in place. Parse runs Validator over the first value and
 * keeps only its kind and two pointers; Member, ForEach and the conversions scan the same bytes
 * again through At, SkipValue and DecodeUtf16. SkipValue and SkipSpace have no end checks and no
 * error path: they rely on brackets, strings and separators having passed Validator. A JsonValue
 * must therefore be built from validated bytes only, and those bytes must stay unchanged while it
 * is in use.
 */
#include "protocols/JsonValue.h"

#include "contracts/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Tarnivex::Contracts::Screen {
namespace {

// Bounds the recursion between Value, Object and Array, and so the stack a message can use. The
// outermost container has depth 1, so 64 nested arrays pass and the 65th is refused.
constexpr int MaxDepth = 64;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexDigit(char c)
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

// Four hexadecimal digits at p (p + 4 <= end checked by the caller), or -1.
int Hex4(const char* p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigit(p[i]);
        if (digit < 0) {
            return -1;
        }
        // Each digit moves the earlier ones up four bits: "00e9" gives 0, 0, 14, then 14 * 16 + 9
        // = 233.
        value = value << 4 | digit;
    }
    return value;
}

// The strict check of one JSON value; answers the end of the value or null when it is malformed.
class Validator {
public:
    Validator(const char* end) : end_(end) {}

    // Picks the check by the first character and leaves whatever follows the value to the caller.
    // The depth grows only on entering a container.
    const char* Value(const char* p, int depth)
    {
        p = Space(p);
        if (p == end_) {
            return nullptr;
        }
        switch (*p) {
        case '{':
            return Object(p + 1, depth + 1);
        case '[':
            return Array(p + 1, depth + 1);
        case '"':
            return String(p + 1);
        case 't':
            return Word(p, "true");
        case 'f':
            return Word(p, "false");
        case 'n':
            return Word(p, "null");
        // Any other character is tried as a number, so a stray letter or bracket fails there for
        // want of a digit.
        default:
            return Number(p);
        }
    }

private:
    const char* Space(const char* p) const
    {
        while (p != end_ && IsSpace(*p)) {
            ++p;
        }
        return p;
    }

    const char* Word(const char* p, std::string_view word) const
    {
        // The length is compared first, so that memcmp never reads past the end of a cut-off word.
        if (static_cast<std::size_t>(end_ - p) < word.size() ||
            std::memcmp(p, word.data(), word.size()) != 0) {
            return nullptr;
        }
        return p + word.size();
    }

    const char* Digits(const char* p) const
    {
        const char* start = p;
        while (p != end_ && IsDigit(*p)) {
            ++p;
        }
        return p == start ? nullptr : p;
    }

    const char* Number(const char* p) const
    {
        if (p != end_ && *p == '-') {
            ++p;
        }
        if (p == end_) {
            return nullptr;
        }
        // A leading zero ends the integer part. "012" stops after the 0, and the "12" left over
        // then fails in a container, where a comma or a closing bracket must follow.
        if (*p == '0') {
            ++p;
        } else if (!(p = Digits(p))) {
            return nullptr;
        }
        if (p != end_ && *p == '.') {
            // At least one digit must follow the point, so "1." is malformed; the exponent below
            // has the same rule.
            if (!(p = Digits(p + 1))) {
                return nullptr;
            }
        }
        if (p != end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != end_ && (*p == '+' || *p == '-')) {
                ++p;
            }
            if (!(p = Digits(p))) {
                return nullptr;
            }
        }
        return p;
    }

    // p is past the opening quotation mark; answers the position past the closing one.
    const char* String(const char* p) const
    {
        while (p != end_) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                return p + 1;
            }
            // Control characters, line breaks included, must be written as escapes inside a
            // string.
            if (c < 0x20) {
                return nullptr;
            }
            if (c == '\\') {
                if (!(p = Escape(p + 1))) {
                    return nullptr;
                }
            } else if (c < 0x80) {
                ++p;
            } else if (!(p = Utf8Sequence(p))) {
                return nullptr;
            }
        }
        // The bytes ran out before a closing quotation mark.
        return nullptr;
    }

    // p is past the backslash.
    const char* Escape(const char* p) const
    {
        if (p == end_) {
            return nullptr;
        }
        switch (*p) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return p + 1;
        case 'u':
            break;
        default:
            return nullptr;
        }
        // p is at the "u", so five bytes are needed: the letter and its four digits.
        if (end_ - p < 5) {
            return nullptr;
        }
        const int unit = Hex4(p + 1);
        // A low surrogate here has no high one before it, since a proper pair is consumed whole
        // below.
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            return nullptr;
        }
        p += 5;
        if (unit < 0xD800 || unit > 0xDBFF) {
            return p;
        }
        // A high surrogate stands only in front of an escaped low one.
        if (end_ - p < 6 || p[0] != '\\' || p[1] != 'u') {
            return nullptr;
        }
        const int low = Hex4(p + 2);
        if (low < 0xDC00 || low > 0xDFFF) {
            return nullptr;
        }
        return p + 6;
    }

    // A well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates, at most
    // U+10FFFF); p is at its lead byte.
    const char* Utf8Sequence(const char* p) const
    {
        const auto lead = static_cast<unsigned char>(*p);
        int length;
        // The range allowed for the second byte. Some leads narrow it: E0 and F0 raise the lower
        // bound against overlong forms, ED lowers the upper one against surrogates (ED A0 80 would
        // be U+D800), and F4 stops at U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            return nullptr;
        }
        // A sequence cut off by the end of the bytes is refused before its further bytes are read.
        if (end_ - p < length) {
            return nullptr;
        }
        const auto second = static_cast<unsigned char>(p[1]);
        if (second < low || second > high) {
            return nullptr;
        }
        for (int i = 2; i < length; ++i) {
            const auto next = static_cast<unsigned char>(p[i]);
            if (next < 0x80 || next > 0xBF) {
                return nullptr;
            }
        }
        return p + length;
    }

    const char* Object(const char* p, int depth)
    {
        if (depth > MaxDepth) {
            return nullptr;
        }
        p = Space(p);
        if (p != end_ && *p == '}') {
            return p + 1;
        }
        while (true) {
            // Also reached after a comma, so a trailing comma fails here: a closing brace is not
            // the start of a name.
            if (p == end_ || *p != '"' || !(p = String(p + 1))) {
                return nullptr;
            }
            p = Space(p);
            if (p == end_ || *p != ':') {
                return nullptr;
            }
            // The depth goes on unchanged; Value adds one if the member is itself a container.
            if (!(p = Value(p + 1, depth))) {
                return nullptr;
            }
            p = Space(p);
            if (p == end_) {
                return nullptr;
            }
            if (*p == '}') {
                return p + 1;
            }
            if (*p != ',') {
                return nullptr;
            }
            p = Space(p + 1);
        }
    }

    const char* Array(const char* p, int depth)
    {
        if (depth > MaxDepth) {
            return nullptr;
        }
        p = Space(p);
        if (p != end_ && *p == ']') {
            return p + 1;
        }
        while (true) {
            // After a trailing comma Value meets the closing bracket, tries it as a number and
            // fails.
            if (!(p = Value(p, depth))) {
                return nullptr;
            }
            p = Space(p);
            if (p == end_) {
                return nullptr;
            }
            if (*p == ']') {
                return p + 1;
            }
            if (*p != ',') {
                return nullptr;
            }
            ++p;
        }
    }

    const char* end_;
};

// Past the closing quotation mark of a validated string; p is past the opening one.
const char* SkipString(const char* p)
{
    while (*p != '"') {
        p += *p == '\\' ? 2 : 1;
    }
    return p + 1;
}

// Past a validated value that starts at p.
const char* SkipValue(const char* p)
{
    switch (*p) {
    case '"':
        return SkipString(p + 1);
    case '{':
    case '[': {
        // One counter serves both kinds of bracket, because the check has already matched them up.
        int depth = 0;
        do {
            // Strings are jumped over whole, so that a bracket inside one is not counted.
            if (*p == '"') {
                p = SkipString(p + 1);
                continue;
            }
            if (*p == '{' || *p == '[') {
                ++depth;
            } else if (*p == '}' || *p == ']') {
                --depth;
            }
            ++p;
        } while (depth > 0);
        return p;
    }
    case 't':
    case 'n':
        return p + 4;
    case 'f':
        return p + 5;
    default:
        // Stops at the first character no number can hold. Inside a container there is one, at the
        // latest the closing bracket; a number that ends the message has none, so this must not be
        // used on the outermost value.
        while (IsDigit(*p) || *p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E') {
            ++p;
        }
        return p;
    }
}

// Calls sink(char16_t) for each UTF-16 unit of the validated string between begin and end (the
// characters between the quotation marks).
template <class Emit> void DecodeUtf16(const char* p, const char* end, Emit&& sink)
{
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\\') {
            const char kind = p[1];
            switch (kind) {
            case 'b':
                sink(u'\b');
                break;
            case 'f':
                sink(u'\f');
                break;
            case 'n':
                sink(u'\n');
                break;
            case 'r':
                sink(u'\r');
                break;
            case 't':
                sink(u'\t');
                break;
            case 'u':
                // A surrogate escape is passed on as it stands, one half per call; the sink sees
                // the other half next.
                sink(static_cast<char16_t>(Hex4(p + 2)));
                p += 6;
                continue;
            default:
                // The quotation mark, the backslash and the slash stand for themselves.
                sink(static_cast<char16_t>(kind));
            }
            p += 2;
        } else if (c < 0x80) {
            sink(static_cast<char16_t>(c));
            ++p;
        } else {
            char32_t cp;
            int length;
            // The lead byte alone tells the length, as ill-formed sequences were refused earlier.
            if (c < 0xE0) {
                cp = c & 0x1F;
                length = 2;
            } else if (c < 0xF0) {
                cp = c & 0x0F;
                length = 3;
            } else {
                cp = c & 0x07;
                length = 4;
            }
            for (int i = 1; i < length; ++i) {
                // Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233, U+00E9.
                cp = cp << 6 | (static_cast<unsigned char>(p[i]) & 0x3F);
            }
            // Characters above U+FFFF leave as two units. U+1F600 less 0x10000 is 0xF600; its
            // upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
            if (cp >= 0x10000) {
                sink(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                sink(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                sink(static_cast<char16_t>(cp));
            }
            p += length;
        }
    }
}

// Decided by spelling, not value: "1e2" and "1.0" are not integers here.
bool IsIntegerLiteral(std::string_view text)
{
    return text.find_first_of(".eE") == std::string_view::npos;
}

} // namespace

std::optional<JsonValue> JsonValue::Parse(std::string_view utf8)
{
    const char* begin = utf8.data();
    const char* end = begin + utf8.size();
    // A view without data gives none; an empty one with data is refused by the validator, which
    // finds no value.
    if (begin == nullptr) {
        return std::nullopt;
    }
    Validator validator(end);
    const char* valueEnd = validator.Value(begin, 0);
    if (valueEnd == nullptr) {
        return std::nullopt;
    }
    const char* start = begin;
    // Needs no end check: the validator has found a character that is not whitespace.
    while (IsSpace(*start)) {
        ++start;
    }
    // The value's end comes from the check: a number at the very end of the bytes has nothing after it
    // to stop a scan.
    return JsonValue(KindAt(start), start, valueEnd);
}

std::optional<JsonValue> JsonValue::ParseWhole(std::string_view utf8)
{
    auto value = Parse(utf8);
    if (!value) {
        return std::nullopt;
    }
    const char* const end = utf8.data() + utf8.size();
    // Starts where the first value ended, so "1 2" is refused at the 2 while "1" with a line break
    // after it passes.
    for (const char* p = value->end_; p != end; ++p) {
        if (!IsSpace(*p)) {
            return std::nullopt;
        }
    }
    return value;
}

// For use inside a validated container only, where a bracket, comma, colon or value stops the
// scan.
const char* JsonValue::SkipSpace(const char* p)
{
    while (IsSpace(*p)) {
        ++p;
    }
    return p;
}

// Finds the end by scanning the value again, so reaching a nested value costs time in proportion
// to its length.
JsonValue JsonValue::At(const char* p)
{
    return JsonValue(KindAt(p), p, SkipValue(p));
}

JsonValue::Kind JsonValue::KindAt(const char* p)
{
    Kind kind;
    switch (*p) {
    case '{':
        kind = Kind::Object;
        break;
    case '[':
        kind = Kind::Array;
        break;
    case '"':
        kind = Kind::String;
        break;
    case 't':
        kind = Kind::True;
        break;
    case 'f':
        kind = Kind::False;
        break;
    case 'n':
        kind = Kind::Null;
        break;
    // The check has ruled out everything else, so what remains is a digit or a minus sign.
    default:
        kind = Kind::Number;
    }
    return kind;
}

JsonValue JsonValue::Member(std::string_view name) const
{
    if (kind_ != Kind::Object) {
        return {};
    }
    JsonValue found;
    const char* p = SkipSpace(begin_ + 1);
    // Ends at the closing brace, the only other character that can stand here.
    while (*p == '"') {
        const JsonValue key = At(p);
        // The inner skip lands on the colon, the added 1 steps over it, and the outer skip reaches
        // the value.
        p = SkipSpace(SkipSpace(key.end_) + 1);
        const JsonValue value = At(p);
        // No early return: {"a":1,"a":2} must give 2, so each lookup walks the whole object.
        if (key.StringEquals(name)) {
            found = value;
        }
        p = SkipSpace(value.end_);
        if (*p == ',') {
            p = SkipSpace(p + 1);
        }
    }
    return found;
}

// Walks the array on every call, as no count is stored. Anything but an array gives 0, because
// ForEach then visits nothing.
std::size_t JsonValue::Count() const
{
    std::size_t count = 0;
    ForEach([&count](const JsonValue&) {
        ++count;
        return true;
    });
    return count;
}

std::optional<std::int64_t> JsonValue::Int64() const
{
    if (kind_ != Kind::Number) {
        return std::nullopt;
    }
    const std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
    if (!IsIntegerLiteral(text)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // An integer beyond 64 bits, such as 9223372036854775808, is reported as out of range and
    // gives none instead of a wrapped value.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> JsonValue::Int32() const
{
    const auto value = Int64();
    // Tested at 64 bits before narrowing, so 2147483648 gives none and not a negative number.
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

std::optional<std::uint32_t> JsonValue::UInt32() const
{
    const auto value = Int64();
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<double> JsonValue::Double() const
{
    if (kind_ != Kind::Number) {
        return std::nullopt;
    }
    double value = 0;
    // from_chars takes a point as the decimal sign whatever the locale. "1e999" is a valid JSON
    // number but fits no double, so it gives none.
    const auto result = std::from_chars(begin_, end_, value);
    if (result.ec != std::errc() || result.ptr != end_ || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

QString JsonValue::String() const
{
    if (kind_ != Kind::String) {
        return QString();
    }
    const char* body = begin_ + 1;
    const char* bodyEnd = end_ - 1;
    if (const auto plain = PlainString()) {
        return QString::fromUtf8(plain->data(), static_cast<qsizetype>(plain->size()));
    }
    QString out;
    // Every UTF-16 unit comes from at least one byte of the source, so this room is enough for the
    // whole string.
    out.reserve(bodyEnd - body);
    DecodeUtf16(body, bodyEnd, [&out](char16_t unit) { out.append(QChar(unit)); });
    return out;
}

bool JsonValue::StringEquals(std::string_view utf8) const
{
    if (kind_ != Kind::String) {
        return false;
    }
    if (const auto plain = PlainString()) {
        return *plain == utf8;
    }
    const auto decoded = Utf8String();
    return decoded && *decoded == utf8;
}

std::size_t JsonValue::StringUtf16Length() const
{
    if (kind_ != Kind::String) {
        return 0;
    }
    std::size_t length = 0;
    // Counts what String would hold, so a character above U+FFFF counts as two.
    DecodeUtf16(begin_ + 1, end_ - 1, [&length](char16_t) { ++length; });
    return length;
}

std::optional<std::string_view> JsonValue::PlainString() const
{
    if (kind_ != Kind::String) {
        return std::nullopt;
    }
    // The 2 are the quotation marks. The view points into the message and lives only as long as
    // its bytes.
    const std::string_view body(begin_ + 1, static_cast<std::size_t>(end_ - begin_ - 2));
    if (body.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    return body;
}

std::optional<std::string> JsonValue::Utf8String() const
{
    if (kind_ != Kind::String) {
        return std::nullopt;
    }
    if (const auto plain = PlainString()) {
        return std::string(*plain);
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(end_ - begin_));
    // Holds the first half of a pair between two calls of the sink. Characters above U+FFFF arrive
    // in halves even when the message has them as plain UTF-8, and must be joined before they are
    // encoded again.
    char16_t high = 0;
    DecodeUtf16(begin_ + 1, end_ - 1, [&](char16_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(out, CombineSurrogates(high, unit));
            return;
        }
        AppendUtf8(out, unit);
    });
    return out;
}

} // namespace Tarnivex::Contracts::Screen
