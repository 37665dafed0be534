/*
 * Checks the renderer choice as a table: each row hands the display's properties to Choose as
 * plain arguments and compares the answer with the expected one.
 */
#include "app/window/MainWindowRenderer.h"

#include <gtest/gtest.h>

namespace {

using Tarnivex::App::MainWindowRenderer;
using Choice = MainWindowRenderer::Choice;

// Rows fill these fields by position, and three neighbouring ones are bool, so reordering them
// would still compile while changing what the rows test.
struct Case {
    const char* name;
    // Outranks forcedSoftwareGl: with both true the table expects Toolkit.
    bool userChoice;
    bool forcedSoftwareGl;
    bool x11;
    QList<QByteArray> extensions;
    Choice expected;
};

// Qt Quick's CPU renderer only where OpenGL could not reach a graphics processor anyway, and never against
// what the environment asks Qt for.
TEST(MainWindowRenderer, DrawsOnTheProcessorOnlyWithoutDirectRendering)
{
    // GLX alone does not count as direct rendering: GLX with Present gives Software, adding DRI3
    // gives Toolkit, and DRI2 by itself is enough.
    const QList<Case> cases = {
        {"X server without direct rendering (Xvfb, VNC)",
         false,
         false,
         true,
         {"GLX", "Present"},
         Choice::Software},
        {"Mesa's drivers through DRI3", false, false, true, {"GLX", "DRI3", "Present"}, Choice::Toolkit},
        {"Mesa's drivers through DRI2 only", false, false, true, {"DRI2"}, Choice::Toolkit},
        {"NVIDIA's own driver", false, false, true, {"GLX", "NV-GLX"}, Choice::Toolkit},
        {"the environment names Qt's renderer", true, false, true, {}, Choice::Toolkit},
        {"the environment names it beside forced software OpenGL",
         true,
         true,
         true,
         {"DRI3"},
         Choice::Toolkit},
        {"Mesa told to render on the processor", false, true, true, {"DRI3"}, Choice::Software},
        {"another platform (offscreen)", false, false, false, {}, Choice::Toolkit},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch; the streamed name tells which row
    // failed, since they share one source line.
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowRenderer::Choose(c.userChoice, c.forcedSoftwareGl, c.x11, c.extensions),
                  c.expected)
            << c.name;
}

} // namespace
