#pragma once

#include "contracts/AppearanceOptions.h"
#include "themes/ThemeApplication.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <memory>
#include <ostream>

namespace Kestova::Testing::Themes {

// An engine readied for the theme module, with the process's theme manager started once on a desktop
// without colour settings.
class QmlFixture {
public:
    QmlFixture();
    // Builds `qml` (imports included by the caller); null with the errors printed on failure.
    std::unique_ptr<QObject> Create(const QByteArray& qml);
    // Lets queued work (styled-tree resolution, posted theme changes) run.
    static void Settle();
    static void Apply(Tarnivex::Contracts::ThemeFamily family,
                      Tarnivex::Contracts::ThemeBrightness brightness);
    template <typename T = QObject> static T* Find(QObject* root, const char* name)
    {
        return root->findChild<T*>(QString::fromLatin1(name));
    }

    QQmlEngine engine;
};

} // namespace Kestova::Testing::Themes

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << text.toStdString();
}
