// Interop: Debian's aiortc as the agent, behind the same local interface as the agent double, answers a
// raw webrtcbin offer made as the console makes it. Screens and sound arrive, the channel messages answer,
// and messages of up to 262,144 bytes cross both ways.
#include "RawConsole.h"
#include "TestPrograms.h"

#include <gtest/gtest.h>

using namespace Tarnivex::AgentDouble;
using namespace Kestova::Testing::AgentDouble;
using namespace std::chrono_literals;

namespace {

// GLib encodes without line breaks, so the result can go straight into a JSON string and be
// searched for in the agent's report.
std::string Base64(const std::string& bytes)
{
    gchar* e = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string s = e;
    g_free(e);
    return s;
}

// i * 7 alone would repeat each 256 bytes and hide a lost block; i / 251 breaks the repetition.
// With 65,536 bytes missing, that term is off by 261 or 262, which is 5 or 6 in the byte, so the
// rest of the message differs.
std::string Pattern(size_t size, int seed)
{
    std::string m(size, '\0');
    for (size_t i = 0; i < size; ++i)
        m[i] = static_cast<char>((seed * 131 + i * 7 + i / 251) & 0xff);
    return m;
}

class AiortcAgent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitGstreamer(RegistryFile()); }
    void SetUp() override
    {
        // Tries the import in a process of its own. A skip in SetUp keeps the test body from
        // running, so a machine without aiortc reports a skip and not a failure.
        if (Kestova::Testing::RunProgram({"/usr/bin/python3", "-c", "import aiortc"}).exitCode != 0)
            GTEST_SKIP() << "python3-aiortc is not installed (scripts/install-deps.sh installs it)";
    }
};

TEST_F(AiortcAgent, AnswersTheConsolesOfferAndCarriesLargeMessagesBothWays)
{
    AgentProcess agent({"/usr/bin/python3", KESTOVA_AIORTC_AGENT, "--screens", "640x360,320x240"});
    ASSERT_GT(agent.Port(), 0);
    Console console;
    AgentAnswer answer;
    ASSERT_TRUE(OfferTo(agent, console, "/screen", answer));
    const std::string& link = answer.Link;
    EXPECT_EQ(AnnouncedMaxMessageSize(answer.Sdp), MaxMessageSize);

    EXPECT_TRUE(console.WaitFor(
        [&] { return console.Buffers[96] > 10 && console.Buffers[97] > 10 && console.Buffers[111] > 10; },
        60s))
        << console.Buffers[96] << " " << console.Buffers[97] << " " << console.Buffers[111];

    ASSERT_TRUE(console.Open("screen-feedback"));
    EXPECT_TRUE(console.ReceivedContaining("screen-feedback", R"({"v":1,"t":"layout","screens":[{"i":0,)"));
    ASSERT_TRUE(console.Send("screen-feedback", R"({"v":1,"t":"ping","id":9})"));
    EXPECT_TRUE(console.ReceivedContaining("screen-feedback", R"({"v":1,"t":"pong","id":9,)"));
    ASSERT_TRUE(console.Open("files"));
    ASSERT_TRUE(console.Send("files",
                             "\x01{\"v\":1,\"t\":\"hello\",\"id\":\"00112233-4455-6677-8899-aabbccddeeff\","
                             "\"caps\":6}"));
    EXPECT_TRUE(console.ReceivedContaining("files", "\"t\":\"hello\""));

    // Console to agent: every size arrives whole and in order.
    ASSERT_TRUE(console.Open("input-reliable"));
    // The smallest message, 64 KiB exactly and one byte more, a size between, and the largest one
    // announced.
    const std::vector<size_t> sizes{1, 65536, 65537, 200000, 262144};
    // The index is the seed here and 10 + index on the way back, so a message of one direction
    // cannot pass for the other's.
    for (size_t i = 0; i < sizes.size(); ++i)
        ASSERT_TRUE(console.Send("input-reliable", Pattern(sizes[i], int(i)))) << sizes[i];
    std::string received;
    const auto end = std::chrono::steady_clock::now() + 60s;
    size_t found = 0;
    while (std::chrono::steady_clock::now() < end) {
        received = agent.Http("GET", "/script/received").second;
        found = 0;
        size_t at = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Each search starts where the previous message was found, so one that arrived too
            // early is not counted. The first miss ends the round and the report is fetched
            // afresh.
            at = received.find(Base64(Pattern(sizes[i], int(i))), at);
            if (at == std::string::npos)
                break;
            ++found;
        }
        if (found == sizes.size())
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(found, sizes.size()) << "messages found whole and in order at the agent";

    // Agent to console.
    for (size_t i = 0; i < sizes.size(); ++i)
        ASSERT_EQ(agent
                      .Http("POST", "/script/send",
                            "{\"link\":\"" + link + "\",\"channel\":\"input-reliable\",\"base64\":\"" +
                                Base64(Pattern(sizes[i], int(10 + i))) + "\"}")
                      .first,
                  200);
    // All five must be there before they are read by index below.
    ASSERT_TRUE(
        console.WaitFor([&] { return console.Received["input-reliable"].size() >= sizes.size(); }, 60s));
    const auto& got = console.Received["input-reliable"];
    // Comparing inside EXPECT_TRUE keeps a failure from printing up to 262,144 bytes of content.
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_TRUE(got[i] == Pattern(sizes[i], int(10 + i)))
            << "message " << i << " of " << sizes[i] << " bytes";

    EXPECT_EQ(agent.Http("POST", "/script/kill").first, 200);
    EXPECT_TRUE(agent.Exited(10s));
}

} // namespace
