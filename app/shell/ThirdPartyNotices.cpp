/*
 * Gathers the notice texts from a folder, by default the program's resources, into one string for
 * display. Absent texts are skipped, and the fixed message appears only when none is left. A text
 * that exists but fails to read ends the whole call with an exception, so no partial set is
 * returned.
 */
#include "app/shell/ThirdPartyNotices.h"

#include <QFile>
#include <QStringDecoder>

namespace Tarnivex::App {

const char* const ThirdPartyNotices::ResourceNames[3] = {
    "Tarnivex.ThirdPartyNotices.txt",
    "Tarnivex.ThirdPartyNotices.Packages.txt",
    "Tarnivex.ThirdPartyNotices.Assets.txt",
};

QString ThirdPartyNotices::Read()
{
    return ReadFrom(QStringLiteral(":/"));
}

QString ThirdPartyNotices::ReadFrom(const QString& folder)
{
    QStringList texts;
    for (const char* name : ResourceNames)
        if (auto text = ReadResource(folder, QString::fromLatin1(name)))
            texts.append(*text);
    if (texts.isEmpty())
        return QStringLiteral("Les mentions des licences tierces ne sont pas incluses dans ce programme.");
    return texts.join(QStringLiteral("\n\n\n"));
}

std::optional<QString> ThirdPartyNotices::ReadResource(const QString& name)
{
    return ReadResource(QStringLiteral(":/"), name);
}

std::optional<QString> ThirdPartyNotices::ReadResource(const QString& folder, const QString& name)
{
    // The resource root ":/" already ends with a slash, while an ordinary folder may not.
    const QString path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw NoticeReadError("notice " + name.toStdString() + ": " + file.errorString().toStdString());
    // The decoder drops a byte-order mark at the start.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1024);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            throw NoticeReadError("notice " + name.toStdString() + ": " + file.errorString().toStdString());
        // The decoder keeps its state between chunks, so a character whose bytes straddle a
        // 1024-byte boundary still comes out whole.
        text += utf8.decode(chunk);
    }
    // Only the end is trimmed; leading white space may be part of the layout.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    text.truncate(end);
    return text;
}

} // namespace Tarnivex::App
