#pragma once

// The JSON machinery under the wire records: the document type, the read options, the error types, the
// compact writer and the codec hook that every catalogued type provides. Callers normally go through
// AppJsonContext; this header is what record headers need to declare themselves.

#include "contracts/DateTimeOffset.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivex::Contracts {

// A parsed JSON document: member order kept, 64-bit integers exact.
using JsonNode = nlohmann::ordered_json;

// A list member: null is a list the JSON did not carry (or carried as null). Lists are shared read-only,
// so two records compare their lists by identity, never item by item.
template <class T> using List = std::shared_ptr<const std::vector<T>>;

template <class T> List<T> MakeList(std::vector<T> items)
{
    return std::make_shared<const std::vector<T>>(std::move(items));
}

// How numbers are read. The context's options (REST bodies, settings and store files) also take a number
// written inside a JSON string; the hub's payload options do not.
struct JsonReadOptions {
    bool NumbersFromStrings = true;
};

// Input that does not read as the requested type: bad syntax, a value of the wrong kind, a null where a
// value is required, a number out of range, a malformed GUID or time, or nesting deeper than 64 levels.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that cannot be written, such as a NaN or infinite double.
class JsonWriteError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A type outside the catalogue asked for by run-time type.
class JsonNotSupportedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Zeroes memory before it is given back. The writer's text may hold secrets (a refresh token, a chat
// history), and a growing string leaves its earlier copies behind in freed memory.
template <class T> struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() = default;
    template <class U> ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        explicit_bzero(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U> bool operator==(const ZeroingAllocator<U>&) const noexcept { return true; }
};

using JsonText = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

// Compact UTF-8 output: no whitespace, strings escaped, nothing but what the writers put. Every buffer it
// used is zeroed when freed.
class JsonWriter {
public:
    void Null() { out_ += "null"; }
    void Bool(bool value) { out_ += value ? "true" : "false"; }
    void Int(long long value);
    // Shortest form that reads back to the same value (negative zero as "-0.0"); a NaN or infinite value
    // throws JsonWriteError.
    void Double(double value);
    void String(const QString& value);
    void String(std::string_view utf8);
    void Guid(const QUuid& value);
    void Time(const DateTimeOffset& value);
    // Text that is already JSON (pre-encoded member names, punctuation).
    void Raw(std::string_view json) { out_ += json; }
    void Raw(char c) { out_ += c; }

    void Reserve(std::size_t bytes) { out_.reserve(bytes); }
    const JsonText& Text() const noexcept { return out_; }
    JsonText Take() { return std::move(out_); }
    QByteArray ToByteArray() const { return QByteArray(out_.data(), static_cast<qsizetype>(out_.size())); }

private:
    JsonText out_;
};

// Parses UTF-8 JSON with the context's settings: comments and trailing commas refused, nesting limited to
// 64 levels, a member that occurs twice kept once (in its first place, with its later value), any byte
// after the value but white space refused (a NUL byte included). Throws JsonError.
JsonNode ParseJson(std::string_view utf8);
JsonNode ParseJson(QByteArrayView utf8);
// The same for documents whose bytes after the first complete value are not examined (the signed update
// manifest).
JsonNode ParseFirstJsonValue(QByteArrayView utf8);

// The codec of one catalogued record or enumeration, declared next to the type and defined in its
// family's source. A type without one cannot be read or written: the code does not compile.
template <class T> struct JsonCodec;

// The member table of a record, defined in its family's source; records befriend it so that the table
// can name their private members.
template <class T> struct JsonRecord;

// True for the types the context can read and write at top level.
template <class T> inline constexpr bool IsCatalogued = false;

// Records read into std::optional at top level and as nested members: JSON null gives no record.
template <class T> inline constexpr bool IsJsonRecord = false;

// The value types and plain lists of the catalogue.
template <> inline constexpr bool IsCatalogued<bool> = true;
template <> inline constexpr bool IsCatalogued<std::optional<bool>> = true;
template <> inline constexpr bool IsCatalogued<double> = true;
template <> inline constexpr bool IsCatalogued<std::optional<double>> = true;
template <> inline constexpr bool IsCatalogued<DateTimeOffset> = true;
template <> inline constexpr bool IsCatalogued<std::optional<DateTimeOffset>> = true;
template <> inline constexpr bool IsCatalogued<QUuid> = true;
template <> inline constexpr bool IsCatalogued<std::optional<QUuid>> = true;
template <> inline constexpr bool IsCatalogued<int> = true;
template <> inline constexpr bool IsCatalogued<std::optional<int>> = true;
template <> inline constexpr bool IsCatalogued<qint64> = true;
template <> inline constexpr bool IsCatalogued<QString> = true;
template <> inline constexpr bool IsCatalogued<List<QString>> = true;
template <> inline constexpr bool IsCatalogued<List<QUuid>> = true;

// Text of a GUID in the wire form: 36 characters, hyphenated, lower case.
QString GuidText(const QUuid& value);
// The wire form of a GUID: 36 characters, hyphens at 8, 13, 18 and 23, hexadecimal digits of either case.
std::optional<QUuid> ParseGuid(std::string_view text);

} // namespace Tarnivex::Contracts

// Declares the codec of a record: put after the record's class, at namespace scope of Tarnivex::Contracts.
#define TARNIVEX_JSON_RECORD(Type)                                                                           \
    template <> struct JsonCodec<Type> {                                                                     \
        static constexpr std::string_view Name = #Type;                                                      \
        static Type Read(const JsonNode& node, const JsonReadOptions& options);                              \
        static void Write(JsonWriter& writer, const Type& value);                                            \
    };                                                                                                       \
    template <> inline constexpr bool IsCatalogued<Type> = true;                                             \
    template <> inline constexpr bool IsJsonRecord<Type> = true

// Declares the codec of an enumeration written as its member names (defined next to its names table).
#define TARNIVEX_JSON_ENUM(Type)                                                                             \
    template <> struct JsonCodec<Type> {                                                                     \
        static constexpr std::string_view Name = #Type;                                                      \
        static Type Read(const JsonNode& node, const JsonReadOptions& options);                              \
        static void Write(JsonWriter& writer, Type value);                                                   \
        static QString Text(Type value);                                                                     \
    };                                                                                                       \
    template <> inline constexpr bool IsCatalogued<Type> = true

// Marks a list type as catalogued (the lists that travel as members or as bare answers).
#define TARNIVEX_JSON_LIST(Element) template <> inline constexpr bool IsCatalogued<List<Element>> = true
