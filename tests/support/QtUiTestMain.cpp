// Main of the view tests (kestova_add_gtest ... QT_UI): a real X window under the test services' Xvfb when a
// DISPLAY is there, offscreen otherwise (the screenshot tests then skip).
#include "SettleThreads.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    Kestova::Testing::SettleThreads();
    return result;
}
