/*
 * Builds a desktop entry and an icon for the running AppImage and writes them under the user's
 * data folder. Install drives the work: it reads the AppImage path from the environment, checks
 * it, then passes the icon bytes and the entry text to WriteIfChanged, which touches the disk only
 * when the content differs. The extraction state found in APPDIR decides both the Exec line and
 * the variable that child processes inherit.
 */
#include "app/shell/LinuxDesktopEntry.h"

#include "app/shell/ErrorLog.h"
#include "app/shell/Folders.h"
#include "localization/AppLanguage.h"
#include "localization/LocalData.h"
#include "localization/TextTable.h"
#include "server/storage/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <system_error>

namespace Tarnivex::App {
namespace {

QString ShellText(const char* key, const QString& tag)
{
    // A missing catalog or a missing text gives an empty string, so the entry keeps the key with
    // nothing after the equals sign.
    const auto* catalog = Localization::TextTable::Find(u"ShellTexts");
    const auto text = catalog ? catalog->Lookup(QString::fromLatin1(key), tag) : std::nullopt;
    return text.value_or(QString());
}

// key=English text, then key[fr]=, key[de]=, key[it]= in the order of the languages.
QString Localized(const QString& key, const char* catalogKey)
{
    QString lines = key + u'=' + ShellText(catalogKey, QStringLiteral("en"));
    for (const auto* language : Localization::AppLanguage::All()) {
        // English already stands in the line without a tag. The comparison is by address, so it
        // relies on All() listing the same object that English() returns.
        if (language == &Localization::AppLanguage::English())
            continue;
        lines += u'\n' + key + u'[' + language->Tag() + QStringLiteral("]=") +
                 ShellText(catalogKey, language->Tag());
    }
    return lines;
}

bool HasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

} // namespace

bool LinuxDesktopEntry::IsExtracted(const Localization::Environment& environment)
{
    QString dir = environment.Variable(QStringLiteral("APPDIR")).value_or(QString());
    // With a trailing slash the last section would be empty and the prefix test would fail:
    // "/tmp/appimage_extracted_ab/" must yield "appimage_extracted_ab". An unset APPDIR, or one
    // made of slashes only, counts as not extracted.
    while (dir.endsWith(u'/'))
        dir.chop(1);
    if (dir.isEmpty())
        return false;
    return dir.section(u'/', -1).startsWith(QLatin1String("appimage_extracted_"));
}

void LinuxDesktopEntry::KeepExtractionMode(const Localization::Environment& environment)
{
    if (IsExtracted(environment))
        qputenv("APPIMAGE_EXTRACT_AND_RUN", "1");
}

QString LinuxDesktopEntry::Quote(const QString& path)
{
    QString quoted = QStringLiteral("\"");
    // The path "/opt/a$b 5%.AppImage" becomes "/opt/a\$b 5%%.AppImage" inside the quotes. The
    // percent sign is doubled because it introduces field codes in an Exec line.
    for (const QChar c : path) {
        if (c == u'"' || c == u'$' || c == u'\\' || c == u'`')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

QString LinuxDesktopEntry::EntryText(const QString& appImage, bool extracted)
{
    // An extracted run puts env and the variable in front of the quoted path, so a launch from the
    // menu extracts again. TryExec takes the bare path because it names a file, not a command
    // line. The icon name matches the file Install writes, and StartupWMClass must equal the
    // application name set in Program::Main, or windows are not grouped under this entry.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Kestova Console\n") +
           Localized(QStringLiteral("GenericName"), "DesktopGenericName") + u'\n' +
           Localized(QStringLiteral("Comment"), "DesktopComment") + u'\n' + QStringLiteral("Exec=") +
           (extracted ? QStringLiteral("env APPIMAGE_EXTRACT_AND_RUN=1 ") : QString()) + Quote(appImage) +
           u'\n' + QStringLiteral("TryExec=") + appImage + u'\n' +
           QStringLiteral("Icon=kestova-console\nTerminal=false\nCategories=Network;RemoteAccess;\n"
                          "StartupWMClass=kestova-console\n");
}

void LinuxDesktopEntry::WriteIfChanged(const QString& path, const QByteArray& bytes)
{
    QFile existing(path);
    // A file that is missing or cannot be opened for reading counts as changed and goes on to the
    // replacement.
    if (existing.open(QIODevice::ReadOnly)) {
        // Reads at most one byte more than needed: a longer file differs whatever it holds.
        if (existing.read(bytes.size() + 1) == bytes)
            return;
        existing.close();
    }
    CreateFolders(QFileInfo(path).absolutePath());
    Server::PrivateFiles::ReplaceFile(path, bytes, Server::PrivateFiles::Access::Shared);
}

QByteArray LinuxDesktopEntry::IconBytes()
{
    QFile icon(QStringLiteral(":/Tarnivex/App/assets/kestova-256.png"));
    // Thrown as a system_error so that Install logs it like a failed write.
    if (!icon.open(QIODevice::ReadOnly))
        throw std::system_error(ENOENT, std::generic_category(), "icône intégrée");
    return icon.readAll();
}

void LinuxDesktopEntry::Install(const ErrorLog& log, const Localization::Environment& environment)
{
    const QString appImage = environment.Variable(QStringLiteral("APPIMAGE")).value_or(QString());
    // APPIMAGE may be unset or name a file that has since moved; neither is an error, so nothing
    // is logged.
    if (appImage.isEmpty() || !QFileInfo(appImage).isFile())
        return;
    try {
        // A line feed or another control character in the path would end the Exec line early and let
        // the rest of the path write lines of its own into the entry.
        if (HasControlCharacter(appImage))
            throw std::invalid_argument("Chemin de l'AppImage refusé : caractère de contrôle.");
        const QString dataHome = Localization::UserDataFolder(environment);
        // The icon goes first: if it fails, the exception skips the entry, so no new entry is
        // written that names an icon which could not be installed.
        WriteIfChanged(dataHome + QStringLiteral("/icons/hicolor/256x256/apps/kestova-console.png"),
                       IconBytes());
        WriteIfChanged(dataHome + QStringLiteral("/applications/kestova-console.desktop"),
                       EntryText(appImage, IsExtracted(environment)).toUtf8());
    } catch (const std::system_error& e) {
        log.Write(QStringLiteral("menu des applications"), e);
    } catch (const std::invalid_argument& e) {
        log.Write(QStringLiteral("menu des applications"), e);
    }
}

} // namespace Tarnivex::App
