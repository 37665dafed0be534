// Main of the view tests (kestova_add_gtest ... QT_UI): a real X window under the test services' Xvfb when a
// DISPLAY is there, offscreen otherwise (the screenshot tests then skip).
#include "QtTestRun.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    return Kestova::Testing::RunTests(argc, argv);
}
