// Test main for suites that need a Qt application: coroutines awaited with Kestova::Testing::Await run a
// nested event loop, and models and views need a QGuiApplication. Tests run offscreen unless the environment
// already chose a platform (the ui suites set xcb under Xvfb).
#include "SettleThreads.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    Kestova::Testing::SettleThreads();
    return result;
}
