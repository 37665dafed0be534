/*
 * Turns single JSON nodes into numbers, texts, GUIDs, times and enumeration values, and formats
 * numbers and reasons as text. A reader looks at the node's kind first and hands string content to
 * a parser that answers with an empty optional on refusal; the reader then throws JsonError. No
 * state is kept between calls, so they need no order.
 */
#include "contracts/detail/JsonValues.h"

namespace Tarnivex::Contracts::Detail {

// The message names the node's JSON kind and not its content, for example "expected a number, got
// string".
void Fail(std::string_view what, const JsonNode& node)
{
    throw JsonError(std::string(what) + ", got " + node.type_name());
}

std::optional<double> DoubleFromText(std::string_view text)
{
    if (text == "NaN") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == "Infinity") {
        return std::numeric_limits<double>::infinity();
    }
    if (text == "-Infinity") {
        return -std::numeric_limits<double>::infinity();
    }
    // Only the characters of a decimal number: from_chars alone would also take "inf" and "nan".
    for (const char c : text) {
        // The order of the characters is not checked here: "1-2" passes, and is refused below
        // because from_chars stops at the "-".
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) {
            return std::nullopt;
        }
    }
    // from_chars accepts no leading plus, so "+5" is parsed as "5".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three refusals: no number or one out of range ("", "1e400"), characters left over ("1.5.2"),
    // and a result that is not finite.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double ReadDouble(const JsonNode& node, const JsonReadOptions& options)
{
    if (node.is_number()) {
        // Integer nodes come through here too; beyond 2^53 they may be rounded to the nearest
        // double.
        const double value = node.get<double>();
        if (std::isfinite(value)) {
            return value;
        }
        Fail("number out of range", node);
    }
    if (node.is_string() && options.NumbersFromStrings) {
        // Refused text falls through to the same error as a node of the wrong kind.
        if (const auto value = DoubleFromText(node.get_ref<const std::string&>())) {
            return *value;
        }
    }
    Fail("expected a number", node);
}

QString ReadString(const JsonNode& node)
{
    if (node.is_null()) {
        return QString();
    }
    if (!node.is_string()) {
        Fail("expected a string", node);
    }
    const std::string& text = node.get_ref<const std::string&>();
    // fromUtf8 of an empty, non-null pointer gives an empty string that is not null, as "" must.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QUuid ReadGuid(const JsonNode& node)
{
    if (node.is_string()) {
        if (const auto value = ParseGuid(node.get_ref<const std::string&>())) {
            return *value;
        }
        throw JsonError("not a GUID in its 36-character form");
    }
    Fail("expected a GUID string", node);
}

DateTimeOffset ReadTime(const JsonNode& node)
{
    if (node.is_string()) {
        if (const auto value = DateTimeOffset::Parse(node.get_ref<const std::string&>())) {
            return *value;
        }
        throw JsonError("not an ISO 8601 date and time");
    }
    Fail("expected a date-time string", node);
}

QString NumberText(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // The shortest text that reads back to the same double has at most 24 characters. to_chars
    // writes no terminator, so the length comes from result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString ReasonText(const QString& reason)
{
    return reason.isNull() ? QString() : reason.left(300);
}

int ReadEnumeration(const JsonNode& node, const std::string_view* names, int count)
{
    if (node.is_number_integer()) {
        // Covers signed and unsigned nodes; 5000000000 does not fit an int and throws.
        return ReadInteger<int>(node, JsonReadOptions{false});
    }
    if (!node.is_string()) {
        Fail("expected an enumeration name or number", node);
    }
    std::string_view text = node.get_ref<const std::string&>();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    // Tried before the names, so "7" gives 7 even with three members.
    if (const auto number = IntegerFromText<int>(text)) {
        return *number;
    }
    for (int i = 0; i < count; ++i) {
        // Sizes are compared first because std::equal would otherwise read past a shorter name.
        // Only ASCII letters are folded. The index is the result, so names must be listed by value
        // from 0.
        if (text.size() == names[i].size() &&
            std::equal(text.begin(), text.end(), names[i].begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) ==
                       (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
            })) {
            return i;
        }
    }
    throw JsonError("no enumeration member is named " + std::string(text));
}

void WriteEnumeration(JsonWriter& writer, int value, const std::string_view* names, int count)
{
    // An undeclared value is written as a number, which ReadEnumeration accepts back unchanged.
    if (value >= 0 && value < count) {
        writer.String(names[value]);
    } else {
        writer.Int(value);
    }
}

} // namespace Tarnivex::Contracts::Detail
