/*
 * Adds the resource root to the engine's import paths only when it is missing, then installs the
 * image provider.
 */
#include "ThemeEngine.h"

#include "ArtImageProvider.h"

#include <QQmlEngine>

namespace Tarnivex::Themes {

void ThemeEngine::Install(QQmlEngine& engine)
{
    if (!engine.importPathList().contains(QStringLiteral("qrc:/")))
        engine.addImportPath(QStringLiteral("qrc:/"));
    ArtImageProvider::Install(engine);
}

} // namespace Tarnivex::Themes
