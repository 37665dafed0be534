/*
 * Hands embedded font files to the font database family by family and picks the first usable name
 * from a list of candidates. FirstAvailable asks RegisterFamily about a name, which looks it up in
 * the family table and lets RegisterFiles load the files that carry its prefix. The accepted
 * counts are kept in one map shared by all callers under a mutex, so a family's files are loaded
 * once.
 */
#include "ThemeFonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>

#include <array>

namespace Tarnivex::Themes {

namespace {

Q_LOGGING_CATEGORY(lcFonts, "kestova.themes.fonts")

struct EmbeddedFamily {
    const char* family;
    const char* filePrefix;
};

// Each embedded file is named after its family without spaces, then its weight.
constexpr std::array<EmbeddedFamily, 4> Families = {{
    {"Archivo", "Archivo-"},
    {"Atkinson Hyperlegible", "AtkinsonHyperlegible-"},
    {"IBM Plex Sans", "IBMPlexSans-"},
    {"IBM Plex Mono", "IBMPlexMono-"},
}};

// Guards `registered` and the loading itself, so two threads can't load the same family twice. It
// is not recursive: code that runs under it must not call RegisterFamily or RegisterEmbedded.
QMutex registering;
// The families registered so far, with how many of their files the database accepted.
QHash<QString, int> registered;

// Registers the files of one embedded family; `registering` is held. Returns how many were accepted.
int RegisterFiles(const EmbeddedFamily& family)
{
    int count = 0;
    for (const QString& file : ThemeFonts::EmbeddedFiles()) {
        if (!file.startsWith(QLatin1String(family.filePrefix)))
            continue;
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/Assets/Fonts/") + file) >= 0)
            ++count;
        else
            qCWarning(lcFonts) << "Police intégrée non chargée :" << file;
    }
    // A count of 0 is stored too, so a family whose files were all refused is not tried again.
    registered.insert(QString::fromLatin1(family.family), count);
    return count;
}

const EmbeddedFamily* FindFamily(const QString& name)
{
    for (const EmbeddedFamily& family : Families) {
        if (name.compare(QLatin1String(family.family), Qt::CaseInsensitive) == 0)
            return &family;
    }
    return nullptr;
}

} // namespace

const QStringList& ThemeFonts::EmbeddedFiles()
{
    static const QStringList files = {
        QStringLiteral("Archivo-Regular.ttf"),
        QStringLiteral("Archivo-Medium.ttf"),
        QStringLiteral("Archivo-SemiBold.ttf"),
        QStringLiteral("Archivo-Bold.ttf"),
        QStringLiteral("AtkinsonHyperlegible-Regular.ttf"),
        QStringLiteral("AtkinsonHyperlegible-Bold.ttf"),
        QStringLiteral("IBMPlexSans-Regular.ttf"),
        QStringLiteral("IBMPlexSans-Medium.ttf"),
        QStringLiteral("IBMPlexSans-SemiBold.ttf"),
        QStringLiteral("IBMPlexSans-Bold.ttf"),
        QStringLiteral("IBMPlexMono-Regular.ttf"),
        QStringLiteral("IBMPlexMono-Medium.ttf"),
        QStringLiteral("IBMPlexMono-SemiBold.ttf"),
    };
    return files;
}

// Families already loaded add their stored count, so the result is the same on a repeated call: 4
// + 2 + 4 + 3 = 13 when every file is accepted.
int ThemeFonts::RegisterEmbedded()
{
    const QMutexLocker lock(&registering);
    int count = 0;
    for (const EmbeddedFamily& family : Families) {
        const auto it = registered.constFind(QString::fromLatin1(family.family));
        count += it != registered.cend() ? *it : RegisterFiles(family);
    }
    return count;
}

bool ThemeFonts::RegisterFamily(const QString& family)
{
    const EmbeddedFamily* embedded = FindFamily(family);
    if (!embedded)
        return false;
    const QMutexLocker lock(&registering);
    // The key is the table's spelling, not the caller's, so "archivo" and "Archivo" share one
    // record.
    const auto it = registered.constFind(QString::fromLatin1(embedded->family));
    return (it != registered.cend() ? *it : RegisterFiles(*embedded)) > 0;
}

QString ThemeFonts::FirstAvailable(const QStringList& candidates)
{
    QStringList known;
    for (const QString& name : candidates) {
        if (RegisterFamily(name))
            return name;
        // The database is listed only once a candidate turns out not to be usable from the
        // embedded files. The list needs no refresh after later registrations, as embedded names
        // are tested by RegisterFamily first.
        if (known.isEmpty())
            known = QFontDatabase::families();
        if (known.contains(name, Qt::CaseInsensitive))
            return name;
    }
    // The last candidate is returned even though nothing knows it, which leaves the substitution
    // to Qt; an empty list gives an empty string.
    return candidates.isEmpty() ? QString() : candidates.constLast();
}

} // namespace Tarnivex::Themes
