// tarnivex_theme_showcase [--variant KEY] [--grab FILE.png | --grab-all FOLDER]
// Shows the style showcase in one theme variant (KestovaLight by default); --grab writes a screenshot of
// it and exits, --grab-all writes one screenshot per variant.
#include "themes/AppThemes.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>

// A static plugin has to be referenced from the program, or the linker may drop it and the import
// of Tarnivex.Themes below would fail.
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using namespace Tarnivex::Themes;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("variant"), QStringLiteral("Theme variant key."), QStringLiteral("key"),
                    QStringLiteral("KestovaLight")});
    args.addOption(
        {QStringLiteral("grab"), QStringLiteral("Write a screenshot and exit."), QStringLiteral("file")});
    args.addOption({QStringLiteral("grab-all"), QStringLiteral("Write one screenshot per variant and exit."),
                    QStringLiteral("folder")});
    // Exits the process itself after --help or on an unknown option, so the code below sees only
    // valid options.
    args.process(app);

    ThemeVariant* variant = AppThemes::FromKey(args.value(QStringLiteral("variant")));
    if (variant == nullptr) {
        std::fprintf(stderr, "unknown variant\n");
        return 2;
    }
    // Declared before the engine so that it is destroyed after it: the view, the component and the
    // engine go first, and their bindings never outlive the application object.
    ThemeApplication themeApplication;
    ThemeManager::Current().Start(&themeApplication, Tarnivex::Contracts::AppearanceOptions::Default());

    QQmlEngine engine;
    ThemeEngine::Install(engine);
    QQmlComponent component(&engine);
    // The URL names the inline text in error messages and is the base for relative paths. The
    // alias exposes the inner page as a property of the window, which is how it is reached from
    // C++ below.
    component.setData("import QtQuick\nimport Tarnivex.Themes\n"
                      "StyledWindow { width: 1180; height: 780; visible: true; title: \"Style showcase\"\n"
                      "  property alias showcase: page\n"
                      "  StyleShowcase { id: page; anchors.fill: parent } }",
                      QUrl(QStringLiteral("showcase.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    // Covers both a component that failed to compile or create, where the root is null, and a root
    // that is not a window. Exit code 1 means a failed load or screenshot, 2 an unknown variant.
    if (window == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* page = root->property("showcase").value<QQuickItem*>();
    page->setProperty("variant", QVariant::fromValue(variant));

    const auto grab = [&](ThemeVariant* v, const QString& file) {
        page->setProperty("variant", QVariant::fromValue(v));
        // Lets the events queued by the variant change run before the window is rendered into the
        // image.
        QCoreApplication::processEvents();
        return window->grabWindow().save(file);
    };
    if (args.isSet(QStringLiteral("grab-all"))) {
        const QDir folder(args.value(QStringLiteral("grab-all")));
        bool ok = true;
        // The grab stands to the left of && so that one failed file doesn't stop the rest; the
        // result still becomes 1. Files are named after the key, such as KestovaLight.png, and the
        // folder must exist, as save does not create it.
        for (ThemeVariant* v : AppThemes::Variants())
            ok = grab(v, folder.filePath(v->Key() + QStringLiteral(".png"))) && ok;
        return ok ? 0 : 1;
    }
    // Reached only without --grab-all, which therefore wins when both options are given.
    if (args.isSet(QStringLiteral("grab")))
        return grab(variant, args.value(QStringLiteral("grab"))) ? 0 : 1;
    return app.exec();
}
