// Interop: the console's own screen peer against Debian's aiortc as the agent, behind the same local
// interface as the agent double. aiortc offers its host addresses as a remote computer does; screens,
// sound and the agent's messages arrive, and messages of up to 262,144 bytes cross both ways.
#include "PeerAgainstAgent.h"
#include "TestPrograms.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace Kestova::Testing::AgentDouble;
using namespace Tarnivex::Transport;
using namespace std::chrono_literals;

namespace {

QByteArray Pattern(qsizetype size, int seed)
{
    QByteArray m(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        m[i] = static_cast<char>((seed * 131 + i * 7 + i / 251) & 0xff);
    return m;
}

} // namespace

TEST(ScreenPeerAgainstAiortc, ConnectsReceivesScreensAndSoundAndCarriesLargeMessagesBothWays)
{
    if (Kestova::Testing::RunProgram({"/usr/bin/python3", "-c", "import aiortc"}).exitCode != 0)
        GTEST_SKIP() << "python3-aiortc is not installed (scripts/install-deps.sh installs it)";
    ScreenLink screen({"/usr/bin/python3", KESTOVA_AIORTC_AGENT, "--screens", "640x360,320x240"});
    auto& agent = screen.Agent;
    auto& peer = screen.Peer;
    auto& received = screen.Seen;
    ASSERT_TRUE(screen.Connect(20)) << received.Units[0] << " and " << received.Units[1] << " units";
    EXPECT_TRUE(received.Until([&] { return received.Sounds >= 20; }));
    EXPECT_TRUE(received.Until([&] { return received.Got(u"screen-feedback"_qs, R"("t":"layout")"); }));
    ASSERT_TRUE(peer.SendOnChannel(u"screen-feedback"_qs, uR"({"v":1,"t":"ping","id":3})"_qs));
    EXPECT_TRUE(received.Until([&] { return received.Got(u"screen-feedback"_qs, R"("t":"pong","id":3)"); }));

    // The console to aiortc, then aiortc to the console, on a reliable channel.
    const std::string link = [&] {
        const std::string report = agent.Http("GET", "/script/received").second;
        return Member(report, "id");
    }();
    ASSERT_FALSE(link.empty());
    for (const qsizetype size : {qsizetype(65537), qsizetype(200000), qsizetype(262144)}) {
        const QByteArray outgoing = Pattern(size, int(size % 97));
        ASSERT_TRUE(peer.SendBinary(
            u"input-reliable"_qs,
            {reinterpret_cast<const std::uint8_t*>(outgoing.constData()), std::size_t(outgoing.size())}))
            << size;
        const std::string base64 = outgoing.toBase64().toStdString();
        const bool arrived = Eventually(
            [&] { return agent.Http("GET", "/script/received").second.find(base64) != std::string::npos; });
        EXPECT_TRUE(arrived) << size << " bytes did not reach aiortc whole";

        const QByteArray incoming = Pattern(size, int(size % 89));
        ASSERT_EQ(agent
                      .Http("POST", "/script/send",
                            "{\"link\":\"" + link + "\",\"channel\":\"input-reliable\",\"base64\":\"" +
                                incoming.toBase64().toStdString() + "\"}")
                      .first,
                  200);
        EXPECT_TRUE(received.Until([&] {
            for (const auto& m : received.Messages)
                if (m.Label == u"input-reliable" && m.Data == incoming)
                    return true;
            return false;
        })) << size
            << " bytes did not reach the console whole";
    }
}
