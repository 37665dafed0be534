// The agent's messages by channel and type, without a peer: each message reaches the reader of its type on
// its own channel only, clipboard messages only while input is allowed, and what no reader takes is left.

#include "session/ScreenChannels.h"

#include "transport/rtc/PeerState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Tarnivex::Session::ScreenChannels;
using Tarnivex::Transport::DataChannelMessage;

// How often each event was raised. The order of the fields matters: the table of cases fills them
// by position, and {} there means that no event is expected.
struct Seen {
    int pongs = 0;
    int layouts = 0;
    int pointers = 0;
    int clipboards = 0;
    int results = 0;
};

// A fresh set of channels with a count of each event.
class Counted {
public:
    Counted()
    {
        // The handlers hold this object's address, so a Counted has to stay where it was built.
        subscriptions_.push_back(channels.PongReceived.Subscribe(
            [this](std::int32_t, const auto&, std::optional<std::int32_t>) { ++seen.pongs; }));
        subscriptions_.push_back(
            channels.LayoutReceived.Subscribe([this](const auto&, bool) { ++seen.layouts; }));
        subscriptions_.push_back(channels.PointerMoved.Subscribe([this](const auto&) { ++seen.pointers; }));
        subscriptions_.push_back(
            channels.ClipboardReceived.Subscribe([this](const QString&) { ++seen.clipboards; }));
        subscriptions_.push_back(
            channels.ResolutionChanged.Subscribe([this](const auto&) { ++seen.results; }));
    }

    void Receive(const char* label, const std::string& text)
    {
        // The text's bytes are passed on unchanged, so text.size() is the message's size in bytes,
        // which the size limit test relies on.
        channels.Receive(DataChannelMessage{QString::fromLatin1(label), QByteArray::fromStdString(text)});
    }

    ScreenChannels channels;
    Seen seen;

private:
    // Declared last and so destroyed first: the subscriptions are released while the channels and
    // the counts still exist.
    std::vector<Tarnivex::Core::Subscription> subscriptions_;
};

// Each of these five is read on its own channel, so where a case expects nothing from one of them,
// the channel is the reason and not the content.
const std::string Pong = R"({"v":1,"t":"pong","id":1,"s":[]})";
const std::string Layout = R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":800,"h":600,"p":1}]})";
const std::string Position = R"({"v":1,"t":"pos","x":1,"y":2,"w":800,"h":600,"vis":1,"s":1})";
const std::string Clipboard = R"({"v":1,"t":"clipboard","text":"bonjour"})";
const std::string Done = R"({"v":1,"t":"resolution-done","s":0,"w":800,"h":600})";

TEST(ScreenChannels, EachTypeIsReadOnItsOwnChannelOnly)
{
    struct Case {
        const char* label;
        std::string text;
        Seen expected;
    };
    const Case cases[] = {
        {"screen-feedback", Pong, {1, 0, 0, 0, 0}},
        {"screen-feedback", Layout, {0, 1, 0, 0, 0}},
        {"screen-feedback", Done, {0, 0, 0, 0, 1}},
        {"screen-feedback", R"({"v":1,"t":"p\u006fng","id":1,"s":[]})", {1, 0, 0, 0, 0}},
        {"pointer-motion", Position, {0, 0, 1, 0, 0}},
        {"input-reliable", Clipboard, {0, 0, 0, 1, 0}},
        // The right type on another channel, or on no channel of the screen.
        {"screen-feedback", Position, {}},
        {"screen-feedback", Clipboard, {}},
        {"pointer-motion", Pong, {}},
        {"pointer-shape", Position, {}},
        {"input-reliable", Layout, {}},
        {"files", Pong, {}},
        {"other", Clipboard, {}},
        // Not a message of the envelope.
        {"screen-feedback", R"({"v":2,"t":"pong","id":1,"s":[]})", {}},
        {"screen-feedback", "pong", {}},
    };
    for (const Case& c : cases) {
        // New for each case, so neither counts nor channel state carry over.
        Counted counted;
        counted.Receive(c.label, c.text);
        const Seen& seen = counted.seen;
        // All five counts are compared, so a message that also raises a second, wrong event fails
        // its case.
        EXPECT_EQ(seen.pongs, c.expected.pongs) << c.label << " " << c.text;
        EXPECT_EQ(seen.layouts, c.expected.layouts) << c.label << " " << c.text;
        EXPECT_EQ(seen.pointers, c.expected.pointers) << c.label << " " << c.text;
        EXPECT_EQ(seen.clipboards, c.expected.clipboards) << c.label << " " << c.text;
        EXPECT_EQ(seen.results, c.expected.results) << c.label << " " << c.text;
    }
}

TEST(ScreenChannels, ClipboardMessagesWaitForInputAndLargeOnesAreNotRead)
{
    Counted counted;
    auto& channels = counted.channels;
    const Seen& seen = counted.seen;
    const auto Receive = [&counted](const char* label, const std::string& text) {
        counted.Receive(label, text);
    };
    // The table above reads a clipboard message without a call to AllowInput, so input is allowed
    // from the start and has to be switched off here.
    channels.AllowInput(false);
    Receive("input-reliable", Clipboard);
    EXPECT_EQ(seen.clipboards, 0);
    channels.AllowInput(true);
    Receive("input-reliable", Clipboard);
    // One and not two: the message that came while input was off was discarded, not kept for
    // later.
    EXPECT_EQ(seen.clipboards, 1);
    // One byte over the largest clipboard message is left, whatever it holds; at the bound it is read.
    std::string large = R"({"v":1,"t":"clipboard","text":"a"})";
    // JSON allows trailing spaces, so the padded text is still a valid message and only its size
    // can have it refused: 200001 bytes here, 200000 after the pop_back below.
    large.append(200001 - large.size(), ' ');
    Receive("input-reliable", large);
    EXPECT_EQ(seen.clipboards, 1);
    large.pop_back();
    Receive("input-reliable", large);
    EXPECT_EQ(seen.clipboards, 2);
}

TEST(ScreenChannels, WhatTheAgentAnnouncedIsKept)
{
    Counted counted;
    auto& channels = counted.channels;
    const auto Receive = [&counted](const char* label, const std::string& text) {
        counted.Receive(label, text);
    };
    // Counted has no counter for rate and unavailable messages; they are checked through what the
    // channels keep.
    Receive("screen-feedback", R"({"v":1,"t":"rate","bps":5,"fps":30})");
    Receive("screen-feedback", R"({"v":1,"t":"unavailable","code":"locked","reason":"Écran verrouillé"})");
    Receive("screen-feedback", Layout);
    // An assertion that ends the test, because the next line dereferences the value.
    ASSERT_TRUE(channels.SenderRate());
    EXPECT_EQ(channels.SenderRate()->FramesPerSecond, 30);
    ASSERT_TRUE(channels.Unavailable());
    EXPECT_EQ(channels.Unavailable()->Code(), QStringLiteral("locked"));
    EXPECT_EQ(channels.Layout()->Screens.size(), 1u);
}

} // namespace
