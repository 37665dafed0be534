// Test main for suites that need a Qt application: coroutines awaited with Kestova::Testing::Await run a
// nested event loop, and models and views need a QGuiApplication. Tests run offscreen unless the environment
// already chose a platform (the ui suites set xcb under Xvfb).
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
