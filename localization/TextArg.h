#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <concepts>
#include <variant>

namespace Tarnivex::Localization {

// One argument of a composite format text: a text or a number, formatted when the text is filled.
class TextArg {
public:
    TextArg(const QString& text) : value_(text) {}
    TextArg(QStringView text) : value_(text.toString()) {}
    TextArg(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, char>) TextArg(T number) : value_(static_cast<qint64>(number)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) TextArg(T number) : value_(static_cast<quint64>(number)) {}
    template <std::floating_point T> TextArg(T number) : value_(static_cast<double>(number)) {}

    // The argument as the placeholder shows it. Numbers use the locale's signs and decimal separator and
    // no group separator; a custom pattern such as "0" or "0.##" rounds half away from zero. Texts
    // ignore the pattern.
    QString Format(QStringView pattern, const QLocale& locale) const;

private:
    std::variant<QString, qint64, quint64, double> value_;
};

// Writes a number with at most maxDecimals decimals, rounded half away from zero, without trailing zeros
// beyond minDecimals, in the locale's number symbols and without group separators.
QString FormatDecimal(double value, int minDecimals, int maxDecimals, const QLocale& locale);

} // namespace Tarnivex::Localization
