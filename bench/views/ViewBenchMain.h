#pragma once
// The start of a view benchmark program: the application drawn by Qt Quick's software renderer, as the
// console draws on Xvfb, the text catalogs and the theme, then the benchmarks.
#include "support/Turns.h"

#include "contracts/AppearanceOptions.h"
#include "localization/ConsoleTexts.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeManager.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace Kestova::Bench {

inline int RunViewBenchmarks(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Tarnivex::Localization::ConsoleTexts::Register();
    auto* theme = new Tarnivex::Themes::ThemeApplication(nullptr);
    Tarnivex::Themes::ThemeManager::Current().Start(theme, Tarnivex::Contracts::AppearanceOptions::Default());
    return RunBenchmarks(argc, argv);
}

} // namespace Kestova::Bench
