/*
 * Turns a stored text or number into the characters a placeholder shows. Format first parses the
 * pattern into decimal limits; a valid one sends any number through FormatDecimal, otherwise the
 * number is written in its own type. Both ways share the locale copy without group separators.
 */
#include "TextArg.h"

#include <cmath>

namespace Tarnivex::Localization {

namespace {

QLocale PlainNumbers(const QLocale& locale)
{
    QLocale plain = locale;
    // This replaces the whole option set of the copy; the caller's locale is untouched.
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain;
}

// Decimal limits read from a pattern; they count only when `valid` is true, as parsing can stop
// halfway.
struct CustomPattern {
    bool valid = false;
    int minDecimals = 0;
    int maxDecimals = 0;
};

// Custom numeric patterns made of '0', '#' and one '.': the only kind the catalogs use.
CustomPattern ParsePattern(QStringView pattern)
{
    CustomPattern result;
    if (pattern.isEmpty()) {
        return result;
    }
    bool afterPoint = false;
    for (QChar c : pattern) {
        if (c == u'.') {
            if (afterPoint) {
                return result;
            }
            afterPoint = true;
        } else if (c == u'0' || c == u'#') {
            if (afterPoint) {
                ++result.maxDecimals;
                if (c == u'0') {
                    // The last '0' sets the minimum, so "0.0#" gives 1 to 2 decimals and "0.#0"
                    // gives exactly 2.
                    result.minDecimals = result.maxDecimals;
                }
            }
        } else {
            return result;
        }
    }
    result.valid = true;
    return result;
}

} // namespace

QString FormatDecimal(double value, int minDecimals, int maxDecimals, const QLocale& locale)
{
    const double scale = std::pow(10.0, maxDecimals);
    double rounded = std::round(value * scale) / scale; // std::round rounds halves away from zero
    // Negative zero equals 0.0, so -0.04 at one decimal enters here and loses its sign.
    if (rounded == 0.0) {
        rounded = 0.0; // no "-0"
    }
    QString text = PlainNumbers(locale).toString(rounded, 'f', maxDecimals);
    if (maxDecimals > minDecimals) {
        const QString point = locale.decimalPoint();
        const qsizetype pointAt = text.lastIndexOf(point);
        if (pointAt >= 0) {
            qsizetype keep = text.size();
            const qsizetype minimumEnd = pointAt + point.size() + minDecimals;
            // Trims from the right down to the minimum: 1.5 with limits 0 and 2 goes from "1.50"
            // to "1.5".
            while (keep > minimumEnd && text[keep - 1] == locale.zeroDigit().at(0)) {
                --keep;
            }
            // With no decimals left the separator goes too: "2.00" shrinks to "2." and then "2".
            if (keep == pointAt + point.size()) {
                keep = pointAt;
            }
            text.truncate(keep);
        }
    }
    return text;
}

QString TextArg::Format(QStringView pattern, const QLocale& locale) const
{
    if (const auto* text = std::get_if<QString>(&value_)) {
        return *text;
    }
    // An empty or unsupported pattern is not an error; it leaves `valid` false and the number gets
    // its default form.
    const CustomPattern custom = ParsePattern(pattern);
    if (const auto* integer = std::get_if<qint64>(&value_)) {
        if (custom.valid) {
            return FormatDecimal(static_cast<double>(*integer), custom.minDecimals, custom.maxDecimals,
                                 locale);
        }
        return PlainNumbers(locale).toString(*integer);
    }
    if (const auto* unsignedInteger = std::get_if<quint64>(&value_)) {
        if (custom.valid) {
            return FormatDecimal(static_cast<double>(*unsignedInteger), custom.minDecimals,
                                 custom.maxDecimals, locale);
        }
        return PlainNumbers(locale).toString(*unsignedInteger);
    }
    const double number = std::get<double>(value_);
    if (custom.valid) {
        return FormatDecimal(number, custom.minDecimals, custom.maxDecimals, locale);
    }
    // Uses the fewest digits that still read back as the same double.
    return PlainNumbers(locale).toString(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace Tarnivex::Localization
