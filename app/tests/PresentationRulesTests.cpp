// The small rules behind what the shell shows, each at its edges.
#include "app/ClientPaths.h"
#include "app/MicrophoneAtStart.h"

#include <gtest/gtest.h>

using namespace Tarnivex::App;

// A trailing separator does not count as a level, so "/home/tech1/" gives "/home". A root, a bare
// drive, a lone file name and an empty path have no parent, which is nullopt rather than an empty
// string.
TEST(ClientPaths, ParentOfWindowsAndUnixPaths)
{
    struct Case {
        QString path;
        std::optional<QString> parent;
    };
    const Case cases[] = {
        {"C:/Users/tech1", "C:/Users"},
        {"C:/Users", "C:/"},
        {"C:\\Users", "C:\\"},
        {"C:\\Users\\tech1\\", "C:\\Users"},
        {"C:/", std::nullopt},
        {"C:", std::nullopt},
        {"/home/tech1/", "/home"},
        {"/home", "/"},
        {"\\share", "/"},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"report.txt", std::nullopt},
        {"", std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientPaths::Parent(c.path), c.parent) << c.path.toStdString();
}

// The first TryApply after the control was shown uses up the rule, whatever the option says; a
// call made while ShownCount is still zero does not.
TEST(MicrophoneAtStart, AppliesOnceAfterTheControlWasShown)
{
    bool option = true;
    MicrophoneAtStart rule([&option] { return option; });
    EXPECT_FALSE(rule.TryApply()) << "the control was never shown";
    rule.ShownCount = 1;
    EXPECT_TRUE(rule.TryApply());
    EXPECT_FALSE(rule.TryApply()) << "spent for the life of the chat";

    option = false;
    MicrophoneAtStart off([&option] { return option; });
    off.ShownCount = 2;
    EXPECT_FALSE(off.TryApply());
    // The callback reads the variable live, so this false comes from the spent rule and not from
    // an old option value.
    option = true;
    EXPECT_FALSE(off.TryApply()) << "consumed even though the option was off";

    // Without an option callback the rule does not apply, even once shown.
    MicrophoneAtStart none;
    none.ShownCount = 1;
    EXPECT_FALSE(none.TryApply());
}
