/*
 * Pins the exact JSON text that FormatState writes and the range of input that TryParseState
 * accepts or refuses when the caller expects a given type.
 */
#include "protocols/VoiceProtocol.h"

#include <gtest/gtest.h>

namespace {

using Tarnivex::Contracts::Voice::VoiceProtocol;

TEST(VoiceStates, FormatAndParse)
{
    EXPECT_EQ(VoiceProtocol::FormatState(QStringLiteral("mic"), true),
              QStringLiteral(R"({"v":1,"t":"mic","on":1})"));
    EXPECT_EQ(VoiceProtocol::FormatState(QStringLiteral("cam"), false),
              QStringLiteral(R"({"v":1,"t":"cam","on":0})"));
    bool on = false;
    // The flag may be an integer other than 1, so 7 reads as on.
    EXPECT_TRUE(VoiceProtocol::TryParseState(R"({"v":1,"t":"mic","on":7})", QStringLiteral("mic"), on));
    EXPECT_TRUE(on);
    // Members are found by name, so their order does not matter.
    EXPECT_TRUE(VoiceProtocol::TryParseState(R"({"on":0,"t":"cam","v":1})", QStringLiteral("cam"), on));
    EXPECT_FALSE(on);
    EXPECT_FALSE(VoiceProtocol::TryParseState(R"({"v":1,"t":"cam","on":1})", QStringLiteral("mic"), on));
    EXPECT_FALSE(VoiceProtocol::TryParseState(R"({"v":1,"t":"mic","on":true})", QStringLiteral("mic"), on));
    // 4294967296 is 2^32, one past the unsigned 32-bit range; cut down to 32 bits it would read as
    // 0.
    EXPECT_FALSE(
        VoiceProtocol::TryParseState(R"({"v":1,"t":"mic","on":4294967296})", QStringLiteral("mic"), on));
    EXPECT_FALSE(VoiceProtocol::TryParseState(R"({"v":1,"t":"mic","on":1)", QStringLiteral("mic"), on));
    // One object and nothing else; the last of a repeated member counts.
    EXPECT_TRUE(VoiceProtocol::TryParseState(" {\"v\":1,\"t\":\"mic\",\"on\":0,\"on\":1}\n",
                                             QStringLiteral("mic"), on));
    EXPECT_TRUE(on);
    EXPECT_FALSE(VoiceProtocol::TryParseState(R"({"v":1,"t":"mic","on":1} {})", QStringLiteral("mic"), on));
    // The flag must be written as an integer, so 1.0 is refused although it equals 1.
    EXPECT_FALSE(VoiceProtocol::TryParseState(R"({"v":1,"t":"mic","on":1.0})", QStringLiteral("mic"), on));
}

} // namespace
