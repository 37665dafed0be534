/*
 * Resolves a list of family names to one usable family at construction; names_ must stay declared
 * before family_, which is computed from it.
 */
#include "ThemeFontFamily.h"

#include "ThemeFonts.h"

#include <QQmlEngine>

namespace Tarnivex::Themes {

ThemeFontFamily::ThemeFontFamily(QStringList names, QObject* parent)
    : QObject(parent), names_(std::move(names)), family_(ThemeFonts::FirstAvailable(names_))
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

} // namespace Tarnivex::Themes
