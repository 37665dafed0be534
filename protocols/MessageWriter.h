#pragma once

// The compact JSON writer of the agent messages: no whitespace, members separated by one comma, UTF-8
// output. Strict escaping (the default) writes every character outside printable ASCII and the
// HTML-sensitive characters as "\u" escapes; JSON escaping writes only what JSON itself requires and
// leaves every other character as it is, in UTF-8.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>

namespace Tarnivex::Contracts::Screen {

class MessageWriter {
public:
    enum class Escaping { Strict, JsonOnly };

    explicit MessageWriter(Escaping escaping = Escaping::Strict) : escaping_(escaping) {}

    void WriteStartObject();
    void WriteEndObject();
    void WriteStartArray();
    void WriteStartArray(std::string_view name);
    void WriteEndArray();

    // Member names are the protocols' own ASCII words, written as they stand.
    void WritePropertyName(std::string_view name);
    void WriteString(std::string_view name, QStringView value);
    void WriteNumber(std::string_view name, std::int64_t value);
    void WriteStringValue(QStringView value);
    // A string of plain ASCII that needs no escaping (fixed words, identifiers, Base64).
    void WriteAsciiValue(std::string_view value);
    void WriteNumberValue(std::int64_t value);
    void WriteNullValue();

    const std::string& Utf8() const { return out_; }
    QString Text() const { return QString::fromUtf8(out_.data(), static_cast<qsizetype>(out_.size())); }
    void Reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    void Separate();
    void AppendString(QStringView value);

    Escaping escaping_;
    std::string out_;
    bool needComma_ = false;
};

// Appends the decimal digits of an integer (invariant form, leading minus for negative values).
void AppendInteger(std::string& out, std::int64_t value);

// Appends ,"name":value.
void AppendIntegerMember(std::string& out, std::string_view name, std::int64_t value);

// Appends the members of a position on a remote screen: "x" and "y" as fractions, then "s" unless the
// screen is 0.
void AppendPosition(std::string& out, double x, double y, std::int32_t screen);

// Appends a screen fraction in the form "0.#####": a value that is not finite or below 0 as 0, above 1
// as 1, otherwise rounded half away from zero to at most five decimals without trailing zeros.
void AppendFraction(std::string& out, double value);

} // namespace Tarnivex::Contracts::Screen
