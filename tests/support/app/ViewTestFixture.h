#pragma once
// The base of the shell's view tests: the catalogs and the theme started once for the process, and an engine
// that finds the console's QML modules. Skips where no X display is set.
#include "localization/ConsoleTexts.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"

#include <QGuiApplication>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace Kestova::Testing::App {

// The catalogs and the theme, started once for the process, and `engine` made to find the console's QML
// modules with the theme installed (for fixtures that derive from another base).
inline void StartViews(QQmlEngine& engine)
{
    static const bool started = [] {
        Tarnivex::Localization::ConsoleTexts::Register();
        auto* app = new Tarnivex::Themes::ThemeApplication(nullptr);
        Tarnivex::Themes::ThemeManager::Current().Start(app,
                                                        Tarnivex::Contracts::AppearanceOptions::Default());
        return true;
    }();
    Q_UNUSED(started);
    engine.addImportPath(QStringLiteral("qrc:/"));
    Tarnivex::Themes::ThemeEngine::Install(engine);
}

class ViewTestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        StartViews(engine);
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> root;
};

} // namespace Kestova::Testing::App
