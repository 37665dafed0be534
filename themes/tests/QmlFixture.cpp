/*
 * Readies a QML engine for the theme module and builds test components in it. The theme manager is
 * shared by the whole process, so a variant set through Apply stays in force for later fixtures.
 */
#include "QmlFixture.h"

#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// A statically linked QML module has to be imported by name, or the engine cannot find it.
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

namespace Kestova::Testing::Themes {

using namespace Tarnivex;
using namespace Tarnivex::Themes;

QmlFixture::QmlFixture()
{
    // The static runs this once per process; the application is never deleted, so it outlives each
    // fixture.
    static ThemeApplication* const application = [] {
        auto* app = new ThemeApplication(nullptr);
        ThemeManager::Current().Start(app, Contracts::AppearanceOptions::Default());
        return app;
    }();
    Q_UNUSED(application);
    ThemeEngine::Install(engine);
}

std::unique_ptr<QObject> QmlFixture::Create(const QByteArray& qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("test.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (root == nullptr)
        ADD_FAILURE() << component.errorString().toStdString();
    Settle();
    return root;
}

void QmlFixture::Settle()
{
    // Several passes, as work done in one may queue more.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void QmlFixture::Apply(Contracts::ThemeFamily family, Contracts::ThemeBrightness brightness)
{
    ThemeManager::Current().Change(Contracts::AppearanceOptions(family, brightness));
    Settle();
}

} // namespace Kestova::Testing::Themes
