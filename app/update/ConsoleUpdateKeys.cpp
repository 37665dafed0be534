/*
 * Reads the key resource once per run, picks its text encoding from a byte order mark, and leaves
 * the splitting into keys to ReleaseSignature::ParseKeys.
 */
#include "ConsoleUpdateKeys.h"

#include "ReleaseSignature.h"

#include <QFile>
#include <QStringDecoder>

namespace Tarnivex::App {

QList<QString> ConsoleUpdateKeys::Load()
{
    QFile resource(QStringLiteral(":/Tarnivex/App/console-update-keys.txt"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = resource.readAll();
    // Without a recognised byte order mark the bytes are read as UTF-8.
    auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decode(encoding.value_or(QStringConverter::Utf8));
    return ReleaseSignature::ParseKeys(decode(bytes));
}

const QList<QString>& ConsoleUpdateKeys::Trusted()
{
    static const QList<QString> keys = Load();
    return keys;
}

} // namespace Tarnivex::App
