/*
 * Builds JSON text by appending to one growing string, in two layers that share no state. The free
 * functions append to a string the caller owns; those that append whole members begin with a
 * comma, so an earlier member must already be there. The class tracks commas in needComma_
 * instead: a finished value or closing bracket sets it, an opening bracket or a name clears it,
 * and Separate reads it before the next item. Nesting is not checked, so the caller must close
 * what it opens and follow each name with a value.
 */
#include "protocols/MessageWriter.h"

#include "contracts/Utf8.h"

#include <charconv>
#include <cmath>

namespace Tarnivex::Contracts::Screen {
namespace {

constexpr char Hex[] = "0123456789ABCDEF";

void AppendUnitEscape(std::string& out, char16_t unit)
{
    out += "\\u";
    out += Hex[(unit >> 12) & 0xF];
    out += Hex[(unit >> 8) & 0xF];
    out += Hex[(unit >> 4) & 0xF];
    out += Hex[unit & 0xF];
}

bool IsHtmlSensitive(char16_t c)
{
    return c == '<' || c == '>' || c == '&' || c == '\'' || c == '+' || c == '`';
}

} // namespace

void AppendInteger(std::string& out, std::int64_t value)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendFraction(std::string& out, double value)
{
    if (!std::isfinite(value) || value <= 0) {
        out += '0';
        return;
    }
    if (value >= 1) {
        out += '1';
        return;
    }
    // Rounded from the value's first 15 significant digits, as the invariant number format does, so that
    // 0.000005 gives 0.00001 although its binary value lies just below.
    char scientific[32];
    const auto written =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, 14);
    const std::string_view text(scientific, static_cast<std::size_t>(written.ptr - scientific));
    const auto e = text.find('e');
    int exponent = 0;
    // from_chars accepts a leading minus but no plus, so a plus is stepped over.
    // "5.00000000000000e-06" gives -6.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    if (exponent >= 0) {
        // Just below 1, the 15 digits already round up to it.
        out += '1';
        return;
    }
    // The decimals after the point: -(exponent + 1) zeros, then the significant digits.
    char digits[7] = {'0', '0', '0', '0', '0', '0', '0'};
    // For 0.000005 the exponent is -6, so its 5 lands at index 5, the sixth decimal, which only
    // decides the rounding. A much smaller value starts at 6 or beyond, the loop does not run and
    // the result is 0.
    int position = -(exponent + 1);
    for (std::size_t i = 0; i < e && position < 6; ++i) {
        if (text[i] == '.') {
            continue;
        }
        if (position >= 0) {
            digits[position] = text[i];
        }
        ++position;
    }
    int carry = digits[5] >= '5' ? 1 : 0;
    // The carry moves left through the nines: 0.129996 becomes 0.13000 and is written 0.13. With
    // 0.999996 every digit turns to 0 and the carry is left over, which gives 1.
    for (int i = 4; i >= 0 && carry; --i) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            carry = 0;
        }
    }
    if (carry) {
        out += '1';
        return;
    }
    int last = 4;
    while (last >= 0 && digits[last] == '0') {
        --last;
    }
    if (last < 0) {
        out += '0';
        return;
    }
    out += "0.";
    out.append(digits, static_cast<std::size_t>(last + 1));
}

void AppendIntegerMember(std::string& out, std::string_view name, std::int64_t value)
{
    out += ",\"";
    out += name;
    out += "\":";
    AppendInteger(out, value);
}

void AppendPosition(std::string& out, double x, double y, std::int32_t screen)
{
    out += ",\"x\":";
    AppendFraction(out, x);
    out += ",\"y\":";
    AppendFraction(out, y);
    if (screen != 0) {
        AppendIntegerMember(out, "s", screen);
    }
}

void MessageWriter::Separate()
{
    if (needComma_) {
        out_ += ',';
    }
}

void MessageWriter::WriteStartObject()
{
    Separate();
    out_ += '{';
    needComma_ = false;
}

void MessageWriter::WriteEndObject()
{
    out_ += '}';
    needComma_ = true;
}

void MessageWriter::WriteStartArray()
{
    Separate();
    out_ += '[';
    needComma_ = false;
}

void MessageWriter::WriteStartArray(std::string_view name)
{
    WritePropertyName(name);
    // WritePropertyName has already dealt with the comma, so Separate is not called again.
    out_ += '[';
    needComma_ = false;
}

void MessageWriter::WriteEndArray()
{
    out_ += ']';
    needComma_ = true;
}

void MessageWriter::WritePropertyName(std::string_view name)
{
    Separate();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    needComma_ = false;
}

void MessageWriter::WriteString(std::string_view name, QStringView value)
{
    WritePropertyName(name);
    AppendString(value);
    needComma_ = true;
}

void MessageWriter::WriteNumber(std::string_view name, std::int64_t value)
{
    WritePropertyName(name);
    AppendInteger(out_, value);
    needComma_ = true;
}

void MessageWriter::WriteStringValue(QStringView value)
{
    Separate();
    AppendString(value);
    needComma_ = true;
}

void MessageWriter::WriteAsciiValue(std::string_view value)
{
    Separate();
    out_ += '"';
    out_ += value;
    out_ += '"';
    needComma_ = true;
}

void MessageWriter::WriteNumberValue(std::int64_t value)
{
    Separate();
    AppendInteger(out_, value);
    needComma_ = true;
}

void MessageWriter::WriteNullValue()
{
    Separate();
    out_ += "null";
    needComma_ = true;
}

void MessageWriter::AppendString(QStringView value)
{
    const bool strict = escaping_ == Escaping::Strict;
    out_ += '"';
    const char16_t* p = value.utf16();
    const char16_t* end = p + value.size();
    for (; p < end; ++p) {
        const char16_t c = *p;
        switch (c) {
        case '"':
            out_ += "\\\"";
            continue;
        case '\\':
            out_ += "\\\\";
            continue;
        case '\n':
            out_ += "\\n";
            continue;
        case '\r':
            out_ += "\\r";
            continue;
        case '\t':
            out_ += "\\t";
            continue;
        case '\b':
            out_ += "\\b";
            continue;
        case '\f':
            out_ += "\\f";
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            AppendUnitEscape(out_, c);
            continue;
        }
        const bool highSurrogate = c >= 0xD800 && c <= 0xDBFF;
        // The bound is tested before p[1] is read, so a high surrogate at the end of the text
        // counts as unpaired.
        const bool paired = highSurrogate && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
        if (c >= 0xD800 && c <= 0xDFFF && !paired) {
            // A lone surrogate is no character; it goes out as the replacement character.
            if (strict) {
                AppendUnitEscape(out_, 0xFFFD);
            } else {
                AppendUtf8(out_, 0xFFFD);
            }
            continue;
        }
        if (strict) {
            if (c >= 0x7F || IsHtmlSensitive(c)) {
                AppendUnitEscape(out_, c);
                if (paired) {
                    AppendUnitEscape(out_, *++p);
                }
            } else {
                out_ += static_cast<char>(c);
            }
        } else if (c < 0x80) {
            out_ += static_cast<char>(c);
        } else if (paired) {
            // The two halves must become one code point first: UTF-8 has no valid form for a
            // single surrogate.
            AppendUtf8(out_, CombineSurrogates(c, p[1]));
            ++p;
        } else {
            AppendUtf8(out_, c);
        }
    }
    out_ += '"';
}

} // namespace Tarnivex::Contracts::Screen
