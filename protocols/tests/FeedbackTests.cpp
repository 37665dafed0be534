/*
 * Checks the small messages around a running screen session: the exact bytes of those that are
 * formatted, and how far the parsers of rate, pong and unavailable messages tolerate odd input.
 * Two outcomes are kept apart throughout: a value out of range may be clamped or dropped, while a
 * wrong JSON type or a missing required member refuses the message. After a refusal the output
 * must hold its defaults, so the tests fill it with other values first.
 */
#include "protocols/ScreenFeedback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarnivex::Contracts::Screen;
using Tarnivex::Localization::CodedText;

namespace {

// The view does not own its bytes and is valid only as long as the string passed in.
QByteArrayView Bytes(const std::string& text)
{
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TEST(ScreenFeedback, ConsoleMessages)
{
    // Switches travel as the numbers 1 and 0, not as JSON true and false; the exact text matters
    // because it is what goes over the wire.
    EXPECT_EQ(AudioProtocol::Format(true), R"({"v":1,"t":"audio","on":1})");
    EXPECT_EQ(ControlProtocol::Format(false), R"({"v":1,"t":"control","on":0})");
    EXPECT_EQ(BackgroundProtocol::Format(true), R"({"v":1,"t":"background","plain":1})");
    EXPECT_EQ(QualityProtocol::Format(1), R"({"v":1,"t":"quality","mode":"speed"})");
    EXPECT_EQ(QualityProtocol::Format(2), R"({"v":1,"t":"quality","mode":"quality"})");
    EXPECT_EQ(QualityProtocol::Format(0), R"({"v":1,"t":"quality","mode":"auto"})");
    // A mode outside the known ones falls back to "auto", the same as 0.
    EXPECT_EQ(QualityProtocol::Format(7), R"({"v":1,"t":"quality","mode":"auto"})");
    EXPECT_EQ(LatencyProtocol::FormatPing(-12), R"({"v":1,"t":"ping","id":-12})");

    // 8000000000 does not fit 32 bits, so it shows that the bit rate is kept in a wider type. The
    // empty median leaves "qm" out altogether instead of writing null or 0.
    ReceiverReport report{8000000000, 30, 2, 45, std::nullopt};
    EXPECT_EQ(ScreenFeedback::Format(report), R"({"v":1,"t":"report","rx":8000000000,"f":30,"l":2,"q":45})");
    report.QueueDelayMedianMilliseconds = 12;
    EXPECT_EQ(ScreenFeedback::Format(report),
              R"({"v":1,"t":"report","rx":8000000000,"f":30,"l":2,"q":45,"qm":12})");
    EXPECT_EQ(report.ToString(),
              "ReceiverReport { ReceivedBitsPerSecond = 8000000000, Frames = 30, Lost = 2, "
              "QueueDelayMilliseconds = 45, QueueDelayMedianMilliseconds = 12 }");
}

TEST(ScreenFeedback, Rate)
{
    struct Case {
        std::string json;
        bool accepted;
        SenderRate rate;
    };
    // Out-of-range integers are clamped: negatives to 0, and 3000000000 frames to 2147483647,
    // while the bit rate keeps its full 64-bit range. A fraction, a string or a missing member
    // refuses the message, and the expected rate is then the default one.
    const Case cases[] = {
        {R"({"v":1,"t":"rate","bps":2500000,"fps":30})", true, {2500000, 30}},
        {R"({"v":1,"t":"rate","bps":-5,"fps":-1})", true, {0, 0}},
        {R"({"v":1,"t":"rate","bps":9223372036854775807,"fps":3000000000})",
         true,
         {9223372036854775807, 2147483647}},
        {R"({"v":1,"t":"rate","bps":1.5,"fps":30})", false, {}},
        {R"({"v":1,"t":"rate","bps":"1","fps":30})", false, {}},
        {R"({"v":1,"t":"rate","fps":30})", false, {}},
        {R"({"v":1,"t":"rate","bps":1})", false, {}},
        {R"({"v":1,"t":"pong","bps":1,"fps":1})", false, {}},
    };
    for (const Case& c : cases) {
        // Starting from 7 and 7 makes a refused message prove that it resets the rate.
        SenderRate rate{7, 7};
        EXPECT_EQ(ScreenFeedback::TryParseRate(Bytes(c.json), rate), c.accepted) << c.json;
        EXPECT_EQ(rate, c.rate) << c.json;
    }
}

TEST(ScreenFeedback, Pong)
{
    std::int32_t id = 0;
    std::vector<ScreenClock> clocks;
    std::optional<std::int32_t> interval;
    // The outputs are captured by reference and reused from call to call, so what an earlier pong
    // left behind must be overwritten by the next.
    const auto parse = [&](const std::string& json) {
        return LatencyProtocol::TryParsePong(Bytes(json), id, clocks, interval);
    };

    ASSERT_TRUE(
        parse(R"({"v":1,"t":"pong","id":9,"s":[{"i":1,"r":4294967295,"e50":12.5,"e95":75000,"enc":"nvenc"},
                                                   {"i":1,"r":0,"e50":-3}],"rr":500})"));
    EXPECT_EQ(id, 9);
    EXPECT_EQ(interval, 500);
    ASSERT_EQ(clocks.size(), 2u);
    // The upper percentile of 75000 is cut to 60000, and 4294967295 is the largest value that "r"
    // accepts.
    EXPECT_EQ(clocks[0], (ScreenClock{1, 4294967295u, 12.5, 60000, "nvenc"}));
    // The same screen number may appear twice. The negative median becomes 0, and the absent
    // members read as 0 and an empty name.
    EXPECT_EQ(clocks[1], (ScreenClock{1, 0, 0, 0, ""}));

    ASSERT_TRUE(parse(R"({"v":1,"t":"pong","id":1,"s":[]})"));
    EXPECT_TRUE(clocks.empty());
    // The 500 from the first pong must not linger when "rr" is absent.
    EXPECT_EQ(interval, std::nullopt);

    // Only the first four entries are read; the rest are not examined.
    ASSERT_TRUE(
        parse(R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":1},{"i":1,"r":2},{"i":2,"r":3},{"i":3,"r":4},
                                                   {"i":0,"r":5},{"bad":true}],"rr":1.5})"));
    EXPECT_EQ(clocks.size(), 4u);
    EXPECT_EQ(interval, std::nullopt) << "a report interval that is no 32-bit integer is absent";

    const std::string longName(150, 'e');
    ASSERT_TRUE(parse(R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":1,"e50":1e400,"enc":")" + longName +
                      R"("},{"i":2,"r":1,"enc":5}]})"));
    EXPECT_EQ(clocks[0].Encoder.size(), 100);
    EXPECT_EQ(clocks[0].EncodeMedianMilliseconds, 0) << "a number beyond a double reads as 0";
    // An encoder name of the wrong type reads as empty and does not refuse the pong, unlike a
    // string in "e50" further down.
    EXPECT_EQ(clocks[1].Encoder, "");

    // The cut keeps whole characters: one outside the basic plane that would straddle it is left out.
    ASSERT_TRUE(parse(R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":1,"enc":")" + std::string(99, 'e') +
                      R"(\ud83d\ude00"}]})"));
    // 99 letters plus a surrogate pair make 101 UTF-16 units. Cutting at 100 would leave half a
    // pair, so the name ends at 99.
    EXPECT_EQ(clocks[0].Encoder, QString(99, u'e'));

    // The entries sit just outside what is accepted: screens 4 and -1, and 4294967296 or -1 for
    // "r". One bad entry refuses the whole pong even after a good one. "rr" as a string refuses it
    // too, whereas the fraction 1.5 above merely counted as absent.
    for (const std::string& refused : std::vector<std::string>{
             R"({"v":1,"t":"pong","id":1})",
             R"({"v":1,"t":"pong","s":[]})",
             R"({"v":1,"t":"pong","id":1.0,"s":[]})",
             R"({"v":1,"t":"pong","id":1,"s":{}})",
             R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":1},{"i":4,"r":1}]})",
             R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":1},{"i":-1,"r":1}]})",
             R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":4294967296}]})",
             R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":-1}]})",
             R"({"v":1,"t":"pong","id":1,"s":[{"i":0}]})",
             R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":1,"e50":"1"}]})",
             R"({"v":1,"t":"pong","id":1,"s":[{"i":0,"r":1}],"rr":"500"})",
             R"({"v":1,"t":"pong","id":1,"s":[7]})",
         }) {
        id = 5;
        clocks.assign(1, ScreenClock{});
        interval = 3;
        EXPECT_FALSE(parse(refused)) << refused;
        EXPECT_EQ(id, 0);
        EXPECT_TRUE(clocks.empty());
        EXPECT_EQ(interval, std::nullopt);
    }
}

TEST(ScreenFeedback, Unavailable)
{
    CodedText reason("x", "x");
    ASSERT_TRUE(ScreenUnavailableProtocol::TryParse(
        R"({"v":1,"t":"unavailable","code":"screen_locked","reason":"Locked","args":["a"]})", reason));
    EXPECT_EQ(reason.Code(), "screen_locked");
    EXPECT_EQ(reason.Text(), "Locked");
    ASSERT_TRUE(reason.Args());
    EXPECT_EQ(*reason.Args(), QStringList{"a"});

    // The capitals and the hyphen make the code invalid, but the message still counts: the text
    // alone is enough to tell the user something.
    ASSERT_TRUE(ScreenUnavailableProtocol::TryParse(
        R"({"v":1,"t":"unavailable","code":"Bad-Code","reason":"R"})", reason));
    EXPECT_EQ(reason.Code(), "");
    EXPECT_EQ(reason.Text(), "R");

    // Without a text the parse fails, and the "R" from the previous call is cleared.
    EXPECT_FALSE(ScreenUnavailableProtocol::TryParse(R"({"v":1,"t":"unavailable","code":"c"})", reason));
    EXPECT_EQ(reason.Code(), "");
    EXPECT_EQ(reason.Text(), "");
    EXPECT_FALSE(ScreenUnavailableProtocol::TryParse(R"({"v":1,"t":"unavailable","reason":1})", reason));
    EXPECT_FALSE(ScreenUnavailableProtocol::TryParse(R"({"v":1,"t":"available","reason":"r"})", reason));
}
