/*
 * Turns a name received from elsewhere into one that can be saved on Linux and Windows alike, and
 * finds a free path for it in a folder. Sanitize keeps the last path part, replaces or drops
 * unsuitable characters, avoids reserved names and then shortens the result. Its length limit
 * leaves the room that Unique needs to add a number or a random suffix, so Sanitize has to come
 * first.
 */
#include "FileNames.h"

#include <QDir>
#include <QSet>
#include <QUuid>

#include <sys/stat.h>

namespace Tarnivex::Transport::Files {

namespace {

// Counted in UTF-16 units and applied together with the byte limit of 215: 100 characters of three
// bytes each pass this limit but take 300 bytes.
constexpr qsizetype MaxNameLength = 200;
constexpr qsizetype MaxKeptExtension = 20;
// A file name holds at most 255 bytes, and a saved name must leave room for what is added to it: the part
// file's ".part" and the " (n)" of a taken name, up to " (" + 32 hexadecimal digits + ")".
constexpr qsizetype MaxNameBytes = 255 - 5 - 35;

// Counts the UTF-8 bytes without encoding the text. A surrogate pair is one character of four
// bytes, and a lone surrogate counts as three, the size of the replacement character.
qsizetype Utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// The longest start of `text` within both limits, never cutting a character in two.
QString Prefix(const QString& text, qsizetype maxUnits, qsizetype maxBytes)
{
    qsizetype units = 0;
    qsizetype bytes = 0;
    while (units < text.size()) {
        const bool pair =
            text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        const qsizetype more = Utf8Length(QStringView(text).sliced(units, width));
        if (units + width > maxUnits || bytes + more > maxBytes) {
            break;
        }
        units += width;
        bytes += more;
    }
    return text.left(units);
}

bool IsReservedDevice(const QString& stem)
{
    // Windows reserves these names whatever their case. Only a to z are raised below, so the
    // result does not depend on a locale and the superscript digits stay as they are.
    static const QSet<QString> names = [] {
        QSet<QString> set{
            QStringLiteral("CON"),       QStringLiteral("PRN"),       QStringLiteral("AUX"),
            QStringLiteral("NUL"),       QStringLiteral("CONIN$"),    QStringLiteral("CONOUT$"),
            QStringLiteral("COM\u00B9"), QStringLiteral("COM\u00B2"), QStringLiteral("COM\u00B3"),
            QStringLiteral("LPT\u00B9"), QStringLiteral("LPT\u00B2"), QStringLiteral("LPT\u00B3")};
        for (int i = 0; i <= 9; ++i) {
            set.insert(QStringLiteral("COM") + QString::number(i));
            set.insert(QStringLiteral("LPT") + QString::number(i));
        }
        return set;
    }();
    QString upper = stem;
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - 32);
        }
    }
    return names.contains(upper);
}

bool IsReplaced(char32_t c)
{
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    switch (c) {
    case U'"':
    case U'*':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'|':
        return true;
    default:
        return false;
    }
}

// Windows drops dots and spaces at the end of a name, so keeping them would let two different
// names mean the same file there.
QString TrimEndDotsAndSpaces(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == u'.' || text[end - 1] == u' ')) {
        --end;
    }
    text.truncate(end);
    return text;
}

bool Exists(const QString& path)
{
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

QString FileNames::Sanitize(const QString& name)
{
    // Both separators count on every platform. With neither present the cut is -1 and the whole
    // name is kept.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QString last = name.mid(cut + 1);

    QString kept;
    kept.reserve(last.size());
    for (qsizetype i = 0; i < last.size(); ++i) {
        const QChar c = last[i];
        char32_t point = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < last.size() && last[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(c, last[i + 1]);
            units = 2;
        }
        // Invisible format characters are dropped, not replaced: a right-to-left override, for
        // instance, can make an extension read as another one.
        if (QChar::category(point) == QChar::Other_Format) {
            i += units - 1;
            continue;
        }
        if (IsReplaced(point)) {
            kept.append(u'_');
        } else {
            kept.append(last.mid(i, units));
        }
        i += units - 1;
    }

    QString result = TrimEndDotsAndSpaces(kept.trimmed());
    // Names such as "..." or a few spaces have nothing left by now and get a fixed name.
    if (result.isEmpty()) {
        return QStringLiteral("fichier");
    }
    // The first dot counts here, because Windows reserves a device name with any extension:
    // "con.tar.gz" has the stem "con" and becomes "_con.tar.gz".
    const qsizetype dot = result.indexOf(u'.');
    QString stem = dot < 0 ? result : result.left(dot);
    while (!stem.isEmpty() && stem.back().isSpace()) {
        stem.chop(1);
    }
    // A leading dot would hide the file on Unix, so ".profile" becomes "_.profile".
    if (IsReservedDevice(stem) || result.startsWith(u'.')) {
        result.prepend(u'_');
    }
    if (result.size() > MaxNameLength || Utf8Length(result) > MaxNameBytes) {
        const qsizetype lastDot = result.lastIndexOf(u'.');
        QString extension = lastDot < 0 ? QString() : result.mid(lastDot);
        // An ending of more than 20 units is not treated as an extension and is cut like the rest
        // of the name.
        if (extension.size() < 1 || extension.size() > MaxKeptExtension) {
            extension.clear();
        }
        // The extension survives the cut: 250 letters and ".txt" leave 196 units for the start, so
        // the result has exactly 200. Trimming again removes a dot or space that the cut left at
        // the end.
        result = TrimEndDotsAndSpaces(
                     Prefix(result, MaxNameLength - extension.size(), MaxNameBytes - Utf8Length(extension))) +
                 extension;
    }
    return result;
}

// The path is only checked, not reserved, so another program may still take it before the file is
// created.
QString FileNames::Unique(const QString& folder, const QString& name)
{
    const QString first = QDir(folder).filePath(name);
    if (!Exists(first)) {
        return first;
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    // The number goes before the last extension: "a.tar.gz" becomes "a.tar (2).gz". A final dot is
    // no extension and is dropped, so "notes." becomes "notes (2)".
    const bool hasExtension = dot >= 0 && dot < name.size() - 1;
    const QString stem = hasExtension ? name.left(dot) : (dot == name.size() - 1 ? name.left(dot) : name);
    const QString extension = hasExtension ? name.mid(dot) : QString();
    for (int n = 2; n <= 9999; ++n) {
        const QString candidate = QDir(folder).filePath(stem + QStringLiteral(" (") + QString::number(n) +
                                                        QStringLiteral(")") + extension);
        if (!Exists(candidate)) {
            return candidate;
        }
    }
    // With all numbers up to 9999 taken, 32 random hexadecimal digits make a clash so unlikely
    // that the path is returned unchecked.
    const QString unique = QUuid::createUuid().toString(QUuid::Id128);
    return QDir(folder).filePath(stem + QStringLiteral(" (") + unique + QStringLiteral(")") + extension);
}

} // namespace Tarnivex::Transport::Files
