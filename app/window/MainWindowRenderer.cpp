/*
 * Decides once, before the first window, whether Qt Quick draws through its default or on the CPU.
 * Apply gathers the facts from the environment, the platform name and the X server, and Choose
 * turns them into a choice from its arguments alone, so it needs no display. Only Software changes
 * a setting; Toolkit leaves Qt as it was.
 */
#include "app/window/MainWindowRenderer.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace Tarnivex::App {
namespace {

// A server that offers one of these lets OpenGL reach a graphics processor: DRI3 and DRI2 for Mesa's
// drivers, NV-GLX for NVIDIA's own.
constexpr std::array<const char*, 3> DirectRendering = {"DRI3", "DRI2", "NV-GLX"};

// The extensions of DirectRendering that the X server has. One round trip: every question is sent
// before the first answer is read.
QList<QByteArray> DirectRenderingExtensions()
{
    QList<QByteArray> present;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return present;
    std::array<xcb_query_extension_cookie_t, DirectRendering.size()> cookies{};
    for (std::size_t i = 0; i < DirectRendering.size(); ++i)
        cookies[i] = xcb_query_extension(connection, static_cast<uint16_t>(qstrlen(DirectRendering[i])),
                                         DirectRendering[i]);
    for (std::size_t i = 0; i < DirectRendering.size(); ++i) {
        // The reply is allocated with malloc, so free releases it. A null reply, as after a broken
        // connection, counts as an absent extension.
        std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
            xcb_query_extension_reply(connection, cookies[i], nullptr), &std::free);
        if (reply && reply->present)
            present.append(QByteArray(DirectRendering[i]));
    }
    return present;
}

// Unset, empty, "0" and "false" in any letter case count as off; any other value, even "no",
// counts as on.
bool IsSet(const char* name)
{
    const QByteArray value = qgetenv(name);
    return !value.isEmpty() && value != "0" && value.compare("false", Qt::CaseInsensitive) != 0;
}

} // namespace

MainWindowRenderer::Choice MainWindowRenderer::Choose(bool userChoice, bool forcedSoftwareGl, bool x11,
                                                      const QList<QByteArray>& extensions)
{
    // Tested first, so a renderer named in the environment wins even over forced software OpenGL.
    if (userChoice)
        return Choice::Toolkit;
    if (forcedSoftwareGl)
        return Choice::Software;
    if (!x11)
        return Choice::Toolkit;
    // One match is enough: a list with just "DRI2" gives Toolkit, while an empty list, also the
    // result without a connection, falls through to Software.
    for (const char* name : DirectRendering) {
        if (extensions.contains(QByteArray(name)))
            return Choice::Toolkit;
    }
    return Choice::Software;
}

MainWindowRenderer::Choice MainWindowRenderer::Apply()
{
    const bool userChoice =
        !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // The server is asked only on X11 without a user's choice. Otherwise Choose returns before it
    // reads the list, so an empty one does no harm.
    const Choice choice = Choose(userChoice, IsSet("LIBGL_ALWAYS_SOFTWARE"), x11,
                                 userChoice || !x11 ? QList<QByteArray>() : DirectRenderingExtensions());
    if (choice == Choice::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return choice;
}

} // namespace Tarnivex::App
