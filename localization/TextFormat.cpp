/*
 * Fills placeholders in a single left-to-right pass with one index into the format. Plain
 * characters and doubled braces are copied; a single opening brace starts index, optional width
 * and optional pattern, in that order. The argument formats itself, and this code only pads the
 * result. Any deviation throws, so no partly filled text is returned.
 */
#include "TextFormat.h"

#include "core/Errors.h"
#include "localization/FormatError.h"

namespace Tarnivex::Localization {

namespace {

[[noreturn]] void Malformed(QStringView format)
{
    throw FormatError("malformed format text: " + format.toString().toStdString());
}

// Reads the digits at position i (at least one), advancing i.
int ReadNumber(QStringView format, qsizetype& i)
{
    const qsizetype start = i;
    qint64 value = 0;
    // isDigit also accepts digits of other scripts, whose codes would break the subtraction below;
    // the limit keeps ASCII only.
    while (i < format.size() && format[i].isDigit() && format[i].unicode() < 128) {
        value = value * 10 + (format[i].unicode() - u'0');
        // Checked at each digit, so a long run cannot overflow and the result fits an int.
        if (value > 1'000'000) {
            Malformed(format);
        }
        ++i;
    }
    if (i == start) {
        Malformed(format);
    }
    return static_cast<int>(value);
}

} // namespace

QString FormatText(QStringView format, std::span<const TextArg> args, const QLocale& locale)
{
    QString out;
    out.reserve(format.size() + 16 * static_cast<qsizetype>(args.size()));
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        // Outside a placeholder a closing brace must be doubled: "}}" writes one, a lone "}" is
        // malformed.
        if (c == u'}') {
            if (i + 1 < format.size() && format[i + 1] == u'}') {
                out += u'}';
                i += 2;
                continue;
            }
            Malformed(format);
        }
        if (c != u'{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'{') {
            out += u'{';
            i += 2;
            continue;
        }
        ++i;
        const int index = ReadNumber(format, i);
        int width = 0;
        bool leftAligned = false;
        if (i < format.size() && format[i] == u',') {
            ++i;
            if (i < format.size() && format[i] == u'-') {
                leftAligned = true;
                ++i;
            }
            width = ReadNumber(format, i);
        }
        QStringView pattern;
        if (i < format.size() && format[i] == u':') {
            const qsizetype start = ++i;
            // Stops at either brace, so a pattern cannot contain one; an opening brace then fails
            // the check below.
            while (i < format.size() && format[i] != u'}' && format[i] != u'{') {
                ++i;
            }
            pattern = format.mid(start, i - start);
        }
        if (i >= format.size() || format[i] != u'}') {
            Malformed(format);
        }
        ++i;
        // Only a missing argument is an error; arguments the text never names are ignored.
        if (index >= static_cast<int>(args.size())) {
            throw FormatError("format text names argument " + std::to_string(index) + " of " +
                              std::to_string(args.size()));
        }
        QString value = args[static_cast<std::size_t>(index)].Format(pattern, locale);
        // The width is a minimum and never cuts: "abc" with "{0,5}" gets two spaces before it,
        // with "{0,-5}" two after.
        if (value.size() < width) {
            const QString padding(width - value.size(), u' ');
            value = leftAligned ? value + padding : padding + value;
        }
        out += value;
    }
    return out;
}

} // namespace Tarnivex::Localization
