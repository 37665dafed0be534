/*
 * Checks the messages that describe the remote screens: the layout with its capabilities, the
 * choice of screens to show, and the resolution requests and replies. Helpers wrap fragments in a
 * complete message so that a case shows just the part under test. Bad geometry refuses the whole
 * message and resets the output, while an odd capability value merely leaves that capability at
 * its default.
 */
#include "protocols/ScreenLayoutProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarnivex::Contracts::Screen;

namespace {

// The calls below often pass a temporary string; it lives until the end of the full expression,
// which covers the parse.
QByteArrayView Bytes(const std::string& text)
{
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

// The screens are placed inside the array as given. Whatever is passed as extra follows the array
// and must bring its own leading comma.
std::string Layout(const std::string& screens, const std::string& extra = "")
{
    return R"({"v":1,"t":"layout","screens":[)" + screens + "]" + extra + "}";
}

const std::string Screen0 = R"({"i":0,"x":0,"y":0,"w":1920,"h":1080,"p":1})";

} // namespace

TEST(ScreenLayout, Screens)
{
    ScreenLayout layout;
    ASSERT_TRUE(ScreenLayoutProtocol::TryParseLayout(
        Bytes(Layout(R"({"i":2,"x":-1920,"y":-200,"w":16384,"h":1,"p":0},)" + Screen0)), layout));
    ASSERT_EQ(layout.Screens.size(), 2u);
    // Screen 0 arrives second but comes out first, so the result does not follow the order of the
    // message.
    EXPECT_EQ(layout.Screens[0], (ScreenInfo{0, 0, 0, 1920, 1080, true}));
    EXPECT_EQ(layout.Screens[1], (ScreenInfo{2, -1920, -200, 16384, 1, false}));
    // Labels count from 1: index 0 is shown as 1 and index 2 as 3.
    EXPECT_EQ(layout.Screens[0].Label(), QString::fromUtf8("Écran 1 (principal)"));
    EXPECT_EQ(layout.Screens[1].Label(), QString::fromUtf8("Écran 3"));

    ASSERT_TRUE(ScreenLayoutProtocol::TryParseLayout(
        Bytes(Layout(R"({"i":3,"x":0,"y":0,"w":1,"h":1,"p":5})")), layout));
    // Any of the values tried other than 0, here 5, marks the screen as primary.
    EXPECT_TRUE(layout.Screens[0].IsPrimary);

    // Four screens, numbered 0 to 3, are the most a layout may hold.
    const std::string four =
        Screen0 + R"(,{"i":1,"x":0,"y":0,"w":1,"h":1,"p":0},{"i":2,"x":0,"y":0,"w":1,"h":1,"p":0},)"
                  R"({"i":3,"x":0,"y":0,"w":1,"h":1,"p":0})";
    EXPECT_TRUE(ScreenLayoutProtocol::TryParseLayout(Bytes(Layout(four)), layout));
    EXPECT_EQ(layout.Screens.size(), 4u);

    // A layout needs at least one screen, and an index may not repeat or leave 0..3. Sizes run
    // from 1 to 16384, so 0 and 16385 fail. Positions may be negative but must be 32-bit integers,
    // and "p" may not be missing.
    for (const std::string& refused : std::vector<std::string>{
             Layout(""),
             Layout(four + "," + Screen0),
             Layout(Screen0 + "," + Screen0),
             Layout(R"({"i":4,"x":0,"y":0,"w":1,"h":1,"p":0})"),
             Layout(R"({"i":-1,"x":0,"y":0,"w":1,"h":1,"p":0})"),
             Layout(R"({"i":0,"x":0,"y":0,"w":16385,"h":1,"p":0})"),
             Layout(R"({"i":0,"x":0,"y":0,"w":0,"h":1,"p":0})"),
             Layout(R"({"i":0,"x":0,"y":0,"w":1,"h":1})"),
             Layout(R"({"i":0,"x":0.5,"y":0,"w":1,"h":1,"p":0})"),
             Layout(R"({"i":0,"x":"0","y":0,"w":1,"h":1,"p":0})"),
             Layout(R"({"i":0,"x":0,"y":2147483648,"w":1,"h":1,"p":0})"),
             Layout(R"(1)"),
             std::string(R"({"v":1,"t":"layout","screens":{}})"),
             std::string(R"({"v":1,"t":"layout"})"),
         }) {
        // One screen and a set flag are put in beforehand, so leftovers of an earlier parse would
        // show up in the comparison.
        layout.Screens.assign(1, ScreenInfo{});
        layout.Guide = true;
        EXPECT_FALSE(ScreenLayoutProtocol::TryParseLayout(Bytes(refused), layout)) << refused;
        EXPECT_EQ(layout, ScreenLayout{}) << "a refused layout leaves the defaults";
    }
}

TEST(ScreenLayout, Capabilities)
{
    struct Case {
        std::string extra;
        ScreenLayout expected;
    };
    // Starts from a default layout and applies the change, so a case spells out just what differs
    // from the defaults.
    const auto with = [](auto change) {
        ScreenLayout layout;
        change(layout);
        return layout;
    };
    // A switch turns on for the integer 1 alone among the values tried: 2, true, "1" and 1.0 leave
    // the default. The annotation level takes 1 and 2 but not 3 or -1. For the images, 0 and -0
    // switch off, while "0", 2 and 0.0 change nothing.
    const Case cases[] = {
        {"", with([](ScreenLayout&) {})},
        {R"(,"guide":1,"clipfiles":1,"clipimages":0,"plain":1,"res":1,"annot":2)", with([](ScreenLayout& l) {
             l.Guide = l.ClipboardFiles = l.PlainBackground = l.Resolution = true;
             l.ClipboardImages = false;
             l.AnnotationLevel = 2;
         })},
        {R"(,"guide":2,"clipfiles":true,"plain":"1","res":1.0,"annot":3)", with([](ScreenLayout&) {})},
        {R"(,"annot":1)", with([](ScreenLayout& l) { l.AnnotationLevel = 1; })},
        {R"(,"annot":-1)", with([](ScreenLayout&) {})},
        {R"(,"clipimages":"0")", with([](ScreenLayout&) {})},
        {R"(,"clipimages":2)", with([](ScreenLayout&) {})},
        {R"(,"clipimages":0.0)", with([](ScreenLayout&) {})},
        {R"(,"clipimages":-0)", with([](ScreenLayout& l) { l.ClipboardImages = false; })},
    };
    for (const Case& c : cases) {
        ScreenLayout layout;
        ASSERT_TRUE(ScreenLayoutProtocol::TryParseLayout(Bytes(Layout(Screen0, c.extra)), layout)) << c.extra;
        ScreenLayout expected = c.expected;
        // The screens are taken over from the parsed layout, so the comparison is about the
        // capabilities alone.
        expected.Screens = layout.Screens;
        EXPECT_EQ(layout, expected) << c.extra;
    }
}

TEST(ScreenLayout, ShowAndTrackMids)
{
    const std::vector<std::int32_t> screens{2, 0, 2};
    // The list goes out sorted and without repeats: 2, 0, 2 becomes 0, 2.
    EXPECT_EQ(ScreenLayoutProtocol::FormatShow(screens), R"({"v":1,"t":"show","screens":[0,2]})");
    EXPECT_EQ(ScreenLayoutProtocol::FormatShow({}), R"({"v":1,"t":"show","screens":[]})");
    // The first track has no number; the others carry their index, so 3 gives "video3".
    EXPECT_EQ(ScreenLayoutProtocol::TrackMid(0), "video");
    EXPECT_EQ(ScreenLayoutProtocol::TrackMid(3), "video3");
    EXPECT_EQ((ScreenSize{1920, 1080}).ToString(), QString::fromUtf8("1920 × 1080"));
}

TEST(Resolution, Requests)
{
    // No size means a return to the original resolution, sent as a flag in place of width and
    // height.
    EXPECT_EQ(ResolutionProtocol::FormatRequest(1, std::nullopt),
              R"({"v":1,"t":"resolution","s":1,"original":1})");
    EXPECT_EQ(ResolutionProtocol::FormatRequest(1, ScreenSize{1280, 720}),
              R"({"v":1,"t":"resolution","s":1,"w":1280,"h":720})");
}

TEST(Resolution, Resolutions)
{
    // Adds version and type, so the cases list just the members that vary.
    const auto parse = [](const std::string& members, ScreenResolutions& out) {
        return ResolutionProtocol::TryParseResolutions(Bytes(R"({"v":1,"t":"resolutions",)" + members + "}"),
                                                       out);
    };
    ScreenResolutions read;
    ASSERT_TRUE(parse(R"("s":1,"w":2560,"h":1440,"m":[[1920,1080],[2560,1440]])", read));
    EXPECT_EQ(read, (ScreenResolutions{1, {2560, 1440}, std::nullopt, {{1920, 1080}, {2560, 1440}}}));
    // An empty mode list is valid, and the original size is set because both "ow" and "oh" are
    // present.
    ASSERT_TRUE(parse(R"("s":0,"w":1,"h":1,"m":[],"ow":1920,"oh":1200)", read));
    EXPECT_EQ(read.Original, (ScreenSize{1920, 1200}));

    std::string modes64, modes65;
    for (int i = 0; i < 64; ++i) {
        // The comma comes before every mode except the first, so the joined text stays valid JSON.
        modes64 += (i ? "," : "") + std::string("[800,600]");
    }
    modes65 = modes64 + ",[800,600]";
    EXPECT_TRUE(parse(R"("s":0,"w":1,"h":1,"m":[)" + modes64 + "]", read));
    // Equal modes are not merged: 64 copies of 800 × 600 count as 64, the most that is accepted.
    EXPECT_EQ(read.Modes.size(), 64u);

    // Half an original size is refused, whichever half is missing. A mode must be an array of
    // exactly two sizes within 1..16384, so one number, three numbers or an object fail.
    for (const std::string& refused : std::vector<std::string>{
             R"("s":0,"w":1,"h":1,"m":[)" + modes65 + "]",
             std::string(R"("s":0,"w":1,"h":1,"m":[],"ow":1920)"),
             std::string(R"("s":0,"w":1,"h":1,"m":[],"oh":1920)"),
             std::string(R"("s":0,"w":1,"h":1,"m":[],"ow":0,"oh":1)"),
             std::string(R"("s":0,"w":1,"h":1,"m":[[1280]])"),
             std::string(R"("s":0,"w":1,"h":1,"m":[[1280,720,1]])"),
             std::string(R"("s":0,"w":1,"h":1,"m":[[1280,16385]])"),
             std::string(R"("s":0,"w":1,"h":1,"m":[{"w":1,"h":1}])"),
             std::string(R"("s":4,"w":1,"h":1,"m":[])"),
             std::string(R"("s":0,"w":1,"m":[])"),
             std::string(R"("s":0,"w":1,"h":1)"),
         }) {
        EXPECT_FALSE(parse(refused, read)) << refused;
        // The first refusal has to clear the 64 modes left by the successful parse above.
        EXPECT_EQ(read, ScreenResolutions{});
    }
    // The pre-check: no quoted word starting "resolution", no parsing.
    EXPECT_FALSE(ResolutionProtocol::TryParseResolutions(
        R"({"v":1,"t":"\u0072esolutions","s":0,"w":1,"h":1,"m":[]})", read));
}

TEST(Resolution, Results)
{
    ResolutionResult result;
    ASSERT_TRUE(ResolutionProtocol::TryParseResult(R"({"v":1,"t":"resolution-done","s":2,"w":1280,"h":720})",
                                                   result));
    // Success carries the size now in force and no error.
    EXPECT_EQ(result, (ResolutionResult{2, ScreenSize{1280, 720}, std::nullopt}));

    ASSERT_TRUE(ResolutionProtocol::TryParseResult(
        R"({"v":1,"t":"resolution-failed","s":1,"code":"mode_refused","reason":"Refused","args":["1280 × 720"]})",
        result));
    EXPECT_EQ(result.Screen, 1);
    // The same object is reused, so a failure must also remove the size left by the success before
    // it.
    EXPECT_FALSE(result.Current);
    ASSERT_TRUE(result.Error && result.Error->Args());
    EXPECT_EQ(result.Error->Code(), "mode_refused");
    EXPECT_EQ(result.Error->Text(), "Refused");
    EXPECT_EQ(*result.Error->Args(), QStringList{QString::fromUtf8("1280 × 720")});

    // Success needs both dimensions and a valid screen; failure needs the screen and a text, as a
    // code alone is not enough.
    for (const char* refused : {
             R"({"v":1,"t":"resolution-done","s":2,"w":1280})",
             R"({"v":1,"t":"resolution-done","s":-1,"w":1280,"h":720})",
             R"({"v":1,"t":"resolution-failed","s":1,"code":"c"})",
             R"({"v":1,"t":"resolution-failed","reason":"r"})",
             R"({"v":1,"t":"resolution","s":1,"reason":"r"})",
         }) {
        EXPECT_FALSE(ResolutionProtocol::TryParseResult(refused, result)) << refused;
        EXPECT_EQ(result, ResolutionResult{});
    }
}
