#pragma once
// The base of the screen view's tests on the display: the catalogs and the theme started once for the
// process, a QML engine that finds the console's modules, and the remote computer: the server double with a
// signed-in technician and a support request whose screen route leads to the agent double (plain-coloured
// screens: red, green, blue, yellow). Windows are drawn by Qt Quick's software renderer, as the console
// draws them on Xvfb, unless QT_QUICK_BACKEND names another (or in the sanitizer build, see below). Skips
// where no X display is set.
#include "AgentDoubleProcess.h"
#include "ServerDoubleFixture.h"

#include "localization/ConsoleTexts.h"
#include "session/ScreenViewer.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewRequest.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreensPanel.h"

#include <QTest>

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace Kestova::Testing::Views {

class ScreenViewFixture : public ::testing::Test {
protected:
    // Qt 6.4's software renderer leaves the textures of its images to the end of the process, which
    // LeakSanitizer reports: the sanitizer build draws with the default renderer (Mesa's software OpenGL).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool UnderLeakCheck = true;
#else
    static constexpr bool UnderLeakCheck = false;
#endif
#else
    static constexpr bool UnderLeakCheck = false;
#endif

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        static const bool started = [] {
            if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !UnderLeakCheck)
                QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            Tarnivex::Localization::ConsoleTexts::Register();
            auto* app = new Tarnivex::Themes::ThemeApplication(nullptr);
            Tarnivex::Themes::ThemeManager::Current().Start(
                app, Tarnivex::Contracts::AppearanceOptions::Default());
            return true;
        }();
        Q_UNUSED(started);
        engine.addImportPath(QStringLiteral("qrc:/"));
        Tarnivex::Themes::ThemeEngine::Install(engine);
    }

    // The agent double with these screens ("640x360,480x270") and more of its options, reached through the
    // server double.
    void StartAgent(const QString& screens, const QStringList& more = {})
    {
        agent.emplace(QStringList{QStringLiteral("--screens"), screens, QStringLiteral("--solid")} + more);
        ASSERT_FALSE(agent->Origin().isEmpty()) << "the agent double did not start";
        services.emplace(std::chrono::seconds(30));
        services->SignIn();
        services->server.State().AgentOrigin = agent->Origin();
        services->server.State().SupportRequests.append(
            QJsonObject{{QStringLiteral("id"), request.toString(QUuid::WithoutBraces)}});
    }

    // What an opener hands the view: each connection attempt a new session of the support request.
    Tarnivex::Views::ScreenViewRequest Members(const QString& title = QStringLiteral("Poste de test"))
    {
        Tarnivex::Views::ScreenViewRequest members;
        members.Title = title;
        members.CreateViewer = [this] {
            auto viewer = std::make_shared<Tarnivex::Session::ScreenViewer>(services->api, request);
            viewers.push_back(viewer);
            return viewer;
        };
        return members;
    }

    // The view as the whole content of a plain window, shown.
    static void Host(QQuickItem& view, QQuickWindow& window, QSize size = QSize(1000, 700))
    {
        window.resize(size);
        view.setParentItem(window.contentItem());
        view.setSize(QSizeF(size));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Every screen of the view's main area shows a picture.
    static bool Pictured(const Tarnivex::Views::ScreenViewerView& view)
    {
        const auto surfaces = view.Area().Surfaces();
        return !surfaces.empty() &&
               std::all_of(surfaces.begin(), surfaces.end(), [](const Tarnivex::Views::ScreenSurface* s) {
                   return s->HasImage() && s->width() > 0;
               });
    }

    // The colour drawn at a point of an item, read back from its window.
    static QColor ColourAt(const QQuickItem& item, QPointF at)
    {
        QQuickWindow* window = item.window();
        const QImage image = window->grabWindow();
        const QPointF scene = item.mapToScene(at) * window->effectiveDevicePixelRatio();
        return image.pixelColor(scene.toPoint());
    }
    static QColor ColourAtCentre(const QQuickItem& item)
    {
        return ColourAt(item, QPointF(item.width() / 2, item.height() / 2));
    }
    // Within a small distance per channel (the picture went through H.264).
    static bool Near(const QColor& colour, QRgb expected)
    {
        return std::abs(colour.red() - qRed(expected)) < 40 &&
               std::abs(colour.green() - qGreen(expected)) < 40 &&
               std::abs(colour.blue() - qBlue(expected)) < 40;
    }

    QQmlEngine engine;
    std::optional<Session::AgentDouble> agent;
    std::optional<Kestova::Testing::DoubleServices> services;
    const QUuid request = QUuid::createUuid();
    std::vector<std::weak_ptr<Tarnivex::Session::ScreenViewer>> viewers;
};

} // namespace Kestova::Testing::Views
