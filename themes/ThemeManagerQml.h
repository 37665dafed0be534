#pragma once

#include "ThemeManager.h"

#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

namespace Tarnivex::Themes {

// QML's ThemeManager is the process's manager, never an instance of the engine's own.
struct ThemeManagerQml {
    Q_GADGET
    QML_FOREIGN(Tarnivex::Themes::ThemeManager)
    QML_NAMED_ELEMENT(ThemeManager)
    QML_SINGLETON

public:
    static ThemeManager* create(QQmlEngine*, QJSEngine*) { return &ThemeManager::Current(); }
};

} // namespace Tarnivex::Themes
