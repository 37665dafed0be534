// Test main for suites that need a Qt application: coroutines awaited with Kestova::Testing::Await run a
// nested event loop, and models and views need a QGuiApplication. Tests run offscreen unless the environment
// already chose a platform (the ui suites set xcb under Xvfb).
#include "QtTestRun.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return Kestova::Testing::RunTests(argc, argv);
}
