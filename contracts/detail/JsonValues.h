/*
 * Picks, at compile time, how a member type is read from JSON, written, compared, hashed and
 * printed. Each operation is a template with a chain of type tests; optionals and lists call it
 * again for what they hold when reading or writing, and types without a branch of their own go to
 * JsonCodec or to the value's own methods. Reading goes from ReadValue to a reader for the kind,
 * which throws JsonError through Fail. A new member type must be considered in every chain, and
 * equality and hashing must stay in agreement.
 */
#pragma once

// Reading, writing, comparing and printing of every member type of the wire records. Included only by the
// sources of the contracts library: it pulls in the whole JSON library.

#include "contracts/Json.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace Tarnivex::Contracts::Detail {

// Being noreturn lets a reader with a return value end in this call without a return statement
// after it.
[[noreturn]] void Fail(std::string_view what, const JsonNode& node);

// Tells an optional from other types inside if constexpr, so that value_type is named only where
// it exists.
template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};

// The same test for List, whose element type is reached through element_type::value_type.
template <class T> struct IsList : std::false_type {
};
template <class T> struct IsList<List<T>> : std::true_type {
};

// "[+-]digits" and nothing else, in range of T.
template <class T> std::optional<T> IntegerFromText(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-3" would lose its plus and read as -3. A lone "+" is refused here
        // too.
        if (text.empty() || text.front() == '-') {
            return std::nullopt;
        }
    }
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // For an int, "2147483648" sets ec, while "2.5" leaves the pointer at the dot. Leading blanks
    // and empty text are refused by from_chars itself.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> DoubleFromText(std::string_view text);

template <class T> T ReadInteger(const JsonNode& node, const JsonReadOptions& options)
{
    // Must come before the signed test, because is_number_integer is true for unsigned nodes as
    // well. The parser stores non-negative integers as unsigned.
    if (node.is_number_unsigned()) {
        const auto v = node.get_ref<const JsonNode::number_unsigned_t&>();
        // The limit is cast to unsigned so that both sides have the same signedness.
        // 9223372036854775808 exceeds the qint64 limit and fails instead of wrapping to a negative
        // number.
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(v);
        }
        Fail("integer out of range", node);
    }
    // A number written with a fraction or exponent is a float node, so 3.0 matches neither integer
    // test and ends at "expected an integer".
    if (node.is_number_integer()) {
        const auto v = node.get_ref<const JsonNode::number_integer_t&>();
        if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max()) {
            return static_cast<T>(v);
        }
        Fail("integer out of range", node);
    }
    if (node.is_string() && options.NumbersFromStrings) {
        // Text that is malformed or out of range gives no separate message; it falls through to
        // "expected an integer".
        if (const auto v = IntegerFromText<T>(node.get_ref<const std::string&>())) {
            return *v;
        }
    }
    Fail("expected an integer", node);
}

double ReadDouble(const JsonNode& node, const JsonReadOptions& options);
QString ReadString(const JsonNode& node);
QUuid ReadGuid(const JsonNode& node);
DateTimeOffset ReadTime(const JsonNode& node);

// Null is accepted by texts, optionals and lists; for bool, numbers, GUIDs and times it is an
// error. For records and enumerations the codec decides.
template <class T> T ReadValue(const JsonNode& node, const JsonReadOptions& options)
{
    if constexpr (std::is_same_v<T, bool>) {
        if (!node.is_boolean()) {
            Fail("expected true or false", node);
        }
        return node.get_ref<const JsonNode::boolean_t&>();
    } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qint64>) {
        return ReadInteger<T>(node, options);
    } else if constexpr (std::is_same_v<T, double>) {
        return ReadDouble(node, options);
    } else if constexpr (std::is_same_v<T, QString>) {
        return ReadString(node);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return ReadGuid(node);
    } else if constexpr (std::is_same_v<T, DateTimeOffset>) {
        return ReadTime(node);
    } else if constexpr (IsOptional<T>::value) {
        // Must be tested before the held type sees the node: null is an absent optional<int>,
        // while a plain int refuses null. An optional text also becomes absent here, not a present
        // null text.
        if (node.is_null()) {
            return std::nullopt;
        }
        return ReadValue<typename T::value_type>(node, options);
    } else if constexpr (IsList<T>::value) {
        using Element = typename T::element_type::value_type;
        // A null list stays a null pointer, which WriteValue turns back into null.
        if (node.is_null()) {
            return nullptr;
        }
        if (!node.is_array()) {
            Fail("expected an array", node);
        }
        std::vector<Element> items;
        items.reserve(node.size());
        for (const auto& item : node) {
            // The options go down to the elements, so numbers in strings are accepted or refused
            // at every level alike. The first bad element throws and no partial list is returned.
            items.push_back(ReadValue<Element>(item, options));
        }
        return MakeList(std::move(items));
    } else {
        // Records and enumerations.
        return JsonCodec<T>::Read(node, options);
    }
}

// Follows the branches of ReadValue, so a type handled in one needs its counterpart in the other.
template <class T> void WriteValue(JsonWriter& writer, const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        writer.Bool(value);
    } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qint64>) {
        writer.Int(value);
    } else if constexpr (std::is_same_v<T, double>) {
        writer.Double(value);
    } else if constexpr (std::is_same_v<T, QString>) {
        writer.String(value);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        writer.Guid(value);
    } else if constexpr (std::is_same_v<T, DateTimeOffset>) {
        writer.Time(value);
    } else if constexpr (IsOptional<T>::value) {
        if (value) {
            WriteValue(writer, *value);
        } else {
            writer.Null();
        }
    } else if constexpr (IsList<T>::value) {
        if (!value) {
            writer.Null();
            return;
        }
        writer.Raw('[');
        bool first = true;
        for (const auto& item : *value) {
            // The comma goes before every element but the first, giving [1,2,3], and [] for a list
            // without elements.
            if (!first) {
                writer.Raw(',');
            }
            first = false;
            WriteValue(writer, item);
        }
        writer.Raw(']');
    } else {
        JsonCodec<T>::Write(writer, value);
    }
}

// Record equality: texts ordinal with null equal only to null, times as instants, numbers by value with
// NaN equal to NaN, lists by identity.
template <class T> bool ValueEquals(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, QString>) {
        // QString's own == treats a null and an empty text as equal, hence the separate test.
        return a.isNull() == b.isNull() && a == b;
    } else if constexpr (std::is_same_v<T, double>) {
        // NaN is unequal to itself under ==, which would make a record holding one differ from its
        // own copy.
        return a == b || (std::isnan(a) && std::isnan(b));
    } else if constexpr (IsOptional<T>::value) {
        // Once the flags agree, a tells whether both hold a value, so neither is dereferenced when
        // empty.
        return a.has_value() == b.has_value() && (!a || ValueEquals(*a, *b));
    } else if constexpr (IsList<T>::value) {
        // Two lists read separately from the same JSON are different here, even with equal
        // elements.
        return a.get() == b.get();
    } else {
        return a == b;
    }
}

// The shifted seed makes the result depend on order, so the same member hashes combined in another
// order generally give another value.
inline std::size_t HashCombine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Agrees with ValueEquals: null and empty texts differ, all NaNs and both zeros hash alike, times by instant.
template <class T> std::size_t ValueHash(const T& value)
{
    if constexpr (std::is_same_v<T, QString>) {
        return value.isNull() ? 0x51ed27 : qHash(value);
    } else if constexpr (std::is_same_v<T, double>) {
        // -0.0 == 0 is true, so both zeros are hashed as 0.0. NaNs with different bits share one
        // fixed value, because ValueEquals calls them equal.
        return std::isnan(value) ? 0x7ff8 : std::hash<double>{}(value == 0 ? 0.0 : value);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return qHash(value);
    } else if constexpr (std::is_same_v<T, DateTimeOffset>) {
        // 10:15 at +01:00 and 09:15 at +00:00 are one instant and must share a hash.
        return std::hash<std::int64_t>{}(value.UtcTicks());
    } else if constexpr (IsOptional<T>::value) {
        // Combining with 1 keeps a present value whose own hash is 0 apart from an absent one.
        return value ? HashCombine(1, ValueHash(*value)) : 0;
    } else if constexpr (IsList<T>::value) {
        // Hashes the address, as equality compares addresses; hashing the elements would be wasted
        // work.
        return std::hash<const void*>{}(value.get());
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        return std::hash<long long>{}(static_cast<long long>(value));
    } else {
        return value.Hash();
    }
}

QString NumberText(double value);

// The text of a coded reason as the text form shows it: the reason cut to 300 characters, null without one.
QString ReasonText(const QString& reason);

// Reads an enumeration written as a member name (any letter case, blanks around it ignored), as an
// integer in a string, or as a JSON integer; a number outside the declared members is kept as it is.
int ReadEnumeration(const JsonNode& node, const std::string_view* names, int count);
void WriteEnumeration(JsonWriter& writer, int value, const std::string_view* names, int count);

template <class T> QString TypeName()
{
    if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("String");
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return QStringLiteral("Guid");
    } else if constexpr (IsOptional<T>::value) {
        // The optional leaves no trace in the name: an optional QString is also "String".
        return TypeName<typename T::value_type>();
    } else {
        // Any other type needs a JsonCodec with a Name. It is passed with its size, so it need not
        // end in a NUL.
        return QString::fromLatin1(JsonCodec<T>::Name.data(), JsonCodec<T>::Name.size());
    }
}

// The plain text form of one member value; null and absent values print as nothing.
template <class T> void AppendText(QString& out, const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? QLatin1String("True") : QLatin1String("False");
    } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qint64>) {
        out += QString::number(value);
    } else if constexpr (std::is_same_v<T, double>) {
        out += NumberText(value);
    } else if constexpr (std::is_same_v<T, QString>) {
        out += value;
    } else if constexpr (std::is_same_v<T, QUuid>) {
        out += GuidText(value);
    } else if constexpr (std::is_same_v<T, DateTimeOffset>) {
        out += QString::fromStdString(value.ToIsoString());
    } else if constexpr (IsOptional<T>::value) {
        if (value) {
            AppendText(out, *value);
        }
    } else if constexpr (IsList<T>::value) {
        if (value) {
            // Only the element type is printed, never the elements: a list of texts gives
            // "List<String>".
            out +=
                QLatin1String("List<") + TypeName<typename T::element_type::value_type>() + QLatin1Char('>');
        }
    } else if constexpr (std::is_enum_v<T>) {
        // Enumerations are tested before the last branch because they have no ToString member to
        // call.
        out += JsonCodec<T>::Text(value);
    } else {
        out += value.ToString();
    }
}

} // namespace Tarnivex::Contracts::Detail
