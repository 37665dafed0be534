#pragma once

// The reader under every agent message parser. It checks the first JSON value of a message once,
// strictly (no comments, no trailing commas, valid UTF-8 and escapes, nesting at most 64 levels), and
// then answers questions about it straight from the message's bytes: nothing is copied and nothing is
// allocated by a size the peer chose. A number keeps its text, so that "1.0" is told from "1" and 64-bit
// integers stay exact; a member that occurs twice is read from its last occurrence.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Tarnivex::Contracts::Screen {

class JsonValue {
public:
    enum class Kind : std::uint8_t { Missing, Null, False, True, Number, String, Array, Object };

    // A missing value: what a lookup of an absent member or element gives.
    JsonValue() = default;

    // The first complete JSON value of the bytes, or none when that value is malformed. Whatever follows
    // the first value is not examined. The value refers to the bytes, which must outlive it.
    static std::optional<JsonValue> Parse(std::string_view utf8);
    // The same when the bytes hold that one value and nothing else but whitespace.
    static std::optional<JsonValue> ParseWhole(std::string_view utf8);

    Kind Type() const { return kind_; }
    bool Exists() const { return kind_ != Kind::Missing; }
    bool IsNumber() const { return kind_ == Kind::Number; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsObject() const { return kind_ == Kind::Object; }

    // The member of an object under the exact name (its last occurrence); missing for anything else.
    JsonValue Member(std::string_view name) const;

    // Elements of an array (members' values are not counted for objects).
    std::size_t Count() const;
    // Visits the elements of an array in order until the visitor returns false; false when it stopped.
    template <class Visitor> bool ForEach(Visitor&& visit) const
    {
        if (kind_ != Kind::Array) {
            return true;
        }
        const char* p = SkipSpace(begin_ + 1);
        while (*p != ']') {
            const JsonValue element = At(p);
            if (!visit(element)) {
                return false;
            }
            p = SkipSpace(element.end_);
            if (*p == ',') {
                p = SkipSpace(p + 1);
            }
        }
        return true;
    }

    // Numbers whose text is an integer literal within the type's range; none otherwise.
    std::optional<std::int32_t> Int32() const;
    std::optional<std::int64_t> Int64() const;
    std::optional<std::uint32_t> UInt32() const;
    // Any number within the range of a finite double; none outside it.
    std::optional<double> Double() const;

    // The string's characters (escapes decoded); null for anything but a string.
    QString String() const;
    // Exact, case-sensitive comparison of a string with the given characters.
    bool StringEquals(std::string_view utf8) const;
    // Length of a string in UTF-16 code units, without building it; 0 for anything but a string.
    std::size_t StringUtf16Length() const;
    // The UTF-8 bytes of a string that holds no escape, else none (the fast path for Base64 and
    // identifiers, whose alphabets never need one).
    std::optional<std::string_view> PlainString() const;
    // The string's characters as UTF-8 (escapes decoded); none for anything but a string.
    std::optional<std::string> Utf8String() const;

private:
    JsonValue(Kind kind, const char* begin, const char* end) : kind_(kind), begin_(begin), end_(end) {}
    // The validated value that starts at p (p is past any whitespace).
    static JsonValue At(const char* p);
    static Kind KindAt(const char* p);
    static const char* SkipSpace(const char* p);

    Kind kind_ = Kind::Missing;
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
};

} // namespace Tarnivex::Contracts::Screen
