/*
 * Builds the text of a record piece by piece: the constructor writes the name and the opening
 * brace, each Add appends one member and returns the same object for chaining, and Text closes the
 * brace on a copy. Value picks the form by type at compile time.
 */
#pragma once

// The text form of the protocol records: "Name { Member = value, ... }".

#include <QLocale>
#include <QString>

#include <optional>
#include <type_traits>

namespace Tarnivex::Contracts::Screen {

class RecordText {
public:
    explicit RecordText(const char* type) : text_(QString::fromLatin1(type) + QLatin1String(" {")) {}

    template <class T> RecordText& Add(const char* name, const T& value)
    {
        text_ += first_ ? QLatin1String(" ") : QLatin1String(", ");
        first_ = false;
        text_ += QLatin1String(name) + QLatin1String(" = ") + Value(value);
        return *this;
    }

    QString Text() const { return text_ + (first_ ? QLatin1String("}") : QLatin1String(" }")); }

private:
    template <class T> static QString Value(const T& value)
    {
        // bool must be tested before the integral types, because it is one of them and would
        // otherwise print as 1 or 0.
        if constexpr (std::is_same_v<T, bool>) {
            return value ? QStringLiteral("True") : QStringLiteral("False");
        } else if constexpr (std::is_floating_point_v<T>) {
            return QString::number(value, 'g', QLocale::FloatingPointShortest);
        } else if constexpr (std::is_integral_v<T>) {
            return QString::number(value);
        } else if constexpr (std::is_same_v<T, QString>) {
            return value;
        } else {
            return value.ToString();
        }
    }
    template <class T> static QString Value(const std::optional<T>& value)
    {
        // An absent value prints as nothing after the equals sign.
        return value ? Value(*value) : QString();
    }

    QString text_;
    bool first_ = true;
};

} // namespace Tarnivex::Contracts::Screen
