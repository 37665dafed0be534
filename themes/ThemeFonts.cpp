#include "ThemeFonts.h"

#include <QFontDatabase>
#include <QLoggingCategory>

namespace Tarnivex::Themes {

namespace {

Q_LOGGING_CATEGORY(lcFonts, "kestova.themes.fonts")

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

int ThemeFonts::RegisterEmbedded()
{
    static const int accepted = [] {
        int count = 0;
        for (const QString& file : EmbeddedFiles()) {
            if (QFontDatabase::addApplicationFont(QStringLiteral(":/Assets/Fonts/") + file) >= 0)
                ++count;
            else
                qCWarning(lcFonts) << "Police intégrée non chargée :" << file;
        }
        return count;
    }();
    return accepted;
}

QString ThemeFonts::FirstAvailable(const QStringList& candidates)
{
    RegisterEmbedded();
    const QStringList known = QFontDatabase::families();
    for (const QString& name : candidates) {
        if (known.contains(name, Qt::CaseInsensitive))
            return name;
    }
    return candidates.isEmpty() ? QString() : candidates.constLast();
}

} // namespace Tarnivex::Themes
