/*
 * Checks the exact JSON sent for pointer, wheel, key, text and guide input, and which arguments
 * are rejected before anything is sent. Coordinates are fractions of the screen and are forced
 * into range, whereas an invalid key name or text throws an ArgumentError naming the parameter.
 */
#include "core/Errors.h"
#include "protocols/InputProtocol.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Tarnivex::Contracts::Screen;

TEST(InputProtocol, PointerButtonsAndWheel)
{
    // Screen 0 is implied: "s" is written for other screens and left out for 0.
    EXPECT_EQ(InputProtocol::MoveMessage(0, 0.5, 0.25), R"({"v":1,"t":"move","x":0.5,"y":0.25})");
    // 1.2 and -0.1 lie just outside the screen and are moved to its edges, 1 and 0.
    EXPECT_EQ(InputProtocol::MoveMessage(2, 1.2, -0.1), R"({"v":1,"t":"move","x":1,"y":0,"s":2})");
    EXPECT_EQ(InputProtocol::MoveMessage(0, 1.0 / 3, 0), R"({"v":1,"t":"move","x":0.33333,"y":0})");
    // A zero-width display gives a coordinate that is no number: it goes out as 0, never as invalid JSON.
    EXPECT_EQ(InputProtocol::MoveMessage(1, std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity()),
              R"({"v":1,"t":"move","x":0,"y":0,"s":1})");
    EXPECT_EQ(InputProtocol::ButtonMessage(2, false), R"({"v":1,"t":"up","b":2})");
    EXPECT_EQ(InputProtocol::ButtonMessage(0, true), R"({"v":1,"t":"down","b":0})");
    EXPECT_EQ(InputProtocol::WheelMessage(-240), R"({"v":1,"t":"wheel","d":-240})");
    EXPECT_EQ(InputProtocol::WakeMessage(), R"({"v":1,"t":"wake"})");
    EXPECT_EQ(GuideProtocol::Positioned("guide-click", 1, 0.1, 0.9),
              R"({"v":1,"t":"guide-click","x":0.1,"y":0.9,"s":1})");
    EXPECT_EQ(GuideProtocol::Positioned("guide", 0, 0.123456, 1), R"({"v":1,"t":"guide","x":0.12346,"y":1})");
    EXPECT_EQ(GuideProtocol::HideMessage(), R"({"v":1,"t":"guide-hide"})");
}

TEST(InputProtocol, Keys)
{
    EXPECT_EQ(InputProtocol::KeyMessage(u"F5", true), R"({"v":1,"t":"keydown","c":"F5"})");
    EXPECT_EQ(InputProtocol::KeyMessage(u"ControlLeft", false), R"({"v":1,"t":"keyup","c":"ControlLeft"})");
    // The fixed part around the name is 28 bytes, and each K adds one, so a 500-character name
    // passes uncut.
    EXPECT_EQ(InputProtocol::KeyMessage(QString(500, u'K'), true).size(), 500 + 28);
    // A null name, an empty one, an underscore, an accented letter, a space and a quote each have
    // to be refused.
    for (const QString& invalid : {QString(), QString(""), QString("Key_A"), QString::fromUtf8("KeyÉ"),
                                   QString("Key A"), QString("\"")}) {
        try {
            InputProtocol::KeyMessage(invalid, true);
            // ADD_FAILURE records the miss and goes on, so the remaining names are still tried.
            ADD_FAILURE() << invalid.toStdString();
        } catch (const Tarnivex::Core::ArgumentError& error) {
            // The message ends with the parameter's name in parentheses, which is also available
            // on its own.
            EXPECT_STREQ(error.what(), "Nom de touche invalide. (code)");
            EXPECT_EQ(error.Parameter(), "code");
        }
    }
}

TEST(InputProtocol, Text)
{
    EXPECT_EQ(InputProtocol::TextMessage(QString::fromUtf8("é<b>&'+\"\n")),
              R"({"v":1,"t":"text","text":"\u00E9\u003Cb\u003E\u0026\u0027\u002B\"\n"})");
    // 2000 is the longest text allowed. Plain letters need no escaping, so the size is exactly
    // 2000 plus 28 bytes of JSON around them; 2001 is refused below.
    EXPECT_EQ(InputProtocol::TextMessage(QString(2000, u'a')).size(), 2000 + 28);
    for (const QString& invalid : {QString(), QString(2001, u'a')}) {
        try {
            InputProtocol::TextMessage(invalid);
            ADD_FAILURE() << invalid.size();
        } catch (const Tarnivex::Core::ArgumentError& error) {
            EXPECT_EQ(error.Parameter(), "text");
            EXPECT_STREQ(error.what(), "Texte vide ou trop long (2000 caractères au plus). (text)");
        }
    }
}
