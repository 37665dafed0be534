// The agent double's file transfers, spoken to by a raw console with this test's own frames: an upload cut
// with its link continues on the next link from the bytes kept, a fetch honours the offset of "accept", and
// what breaks the rules (names, folders outside the served one, too many bytes, a wrong hash) leaves no
// file behind.
#include "RawConsole.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Tarnivex::AgentDouble;
using namespace Kestova::Testing::AgentDouble;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Data frames carry this same id as raw bytes, so a change here needs the same change in the array
// in Data.
constexpr const char* Id = "00112233-4455-6677-8899-aabbccddeeff";
constexpr std::size_t Piece = 16'384;

// `members` is pasted into the object as it stands, without its outer braces. Names and paths must
// therefore have gone through JsonString before they get here.
std::string Control(const std::string& members)
{
    return "\x01{\"v\":1," + members + "}";
}

// A data frame of transfer `Id`: 0x02, the id's bytes (first three groups little-endian), the content.
std::string Data(const std::string& content)
{
    static const unsigned char id[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    // The length 16 is passed explicitly because the id holds a zero byte, which would end a C
    // string after three bytes. Type byte and id make a header of 17 bytes, the number the fetch
    // test strips from each frame.
    return std::string(1, '\x02') + std::string(reinterpret_cast<const char*>(id), 16) + content;
}

// GLib returns an allocated hex string, which is copied and then freed here. Empty input is valid
// too: the zero-byte upload below sends Sha256("").
std::string Sha256(const std::string& bytes)
{
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                             bytes.size());
    std::string text(hex);
    g_free(hex);
    return text;
}

// The same size and seed give the same bytes in each run, since unsigned arithmetic wraps. The
// sequence does not repeat from piece to piece, so a piece lost, doubled or written at the wrong
// offset changes the result.
std::string Content(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return bytes;
}

// Polls, because the state asked for lives in the agent's process and nothing here is notified
// when it changes. 600 rounds of 50 ms give at least 30 s, plus the time the predicate itself
// takes.
template <typename Predicate> bool WaitForAgent(Predicate done)
{
    for (int i = 0; i < 600; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A missing file reads as an empty string instead of throwing, so a comparison with non-empty
// content simply fails.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own temporary folder and its own agent process, so kept uploads and leftover
// files cannot pass from one test to the next.
class AgentFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitGstreamer(RegistryFile()); }
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/kestova-agent-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        base = name;
        // The served folder lies one level below the temporary one. Tests can so place files
        // outside the agent's reach and still have them removed at the end.
        root = base / "served";
        fs::create_directory(root);
        agent = std::make_unique<AgentProcess>(
            std::vector<std::string>{KESTOVA_AGENT_DOUBLE, "--files-root", root.string()});
        ASSERT_GT(agent->Port(), 0);
    }
    void TearDown() override
    {
        // The agent object goes before its folder does. remove_all deletes a symbolic link without
        // following it, so the link test's "out", which points back at `base`, does no harm if
        // that test stops early.
        agent.reset();
        fs::remove_all(base);
    }

    // A file link whose "files" channel is open.
    std::unique_ptr<Console> Connect(std::string& link)
    {
        // The checks here are EXPECT and not ASSERT because a fatal assertion can only stand in a
        // function returning void. After a failure the console is still returned and the caller's
        // next ASSERT has to stop the test.
        auto console = std::make_unique<Console>(Console::Link::FileLink);
        AgentAnswer answer;
        EXPECT_TRUE(OfferTo(*agent, *console, "/file-link", answer));
        EXPECT_TRUE(console->Open("files"));
        link = answer.Link;
        return console;
    }

    // Sends a "hello" and waits for its answer: every message sent before it has been handled.
    static bool Handled(Console& console, int round)
    {
        // One digit completes the last group to twelve. Give each call on the same console another
        // round, or an earlier answer could be taken for this one.
        const std::string id = "aaaaaaaa-0000-0000-0000-00000000000" + std::to_string(round % 10);
        return console.Send("files", Control("\"t\":\"hello\",\"id\":\"" + id + "\",\"caps\":6")) &&
               console.ReceivedContaining("files", id);
    }

    fs::path base;
    fs::path root;
    std::unique_ptr<AgentProcess> agent;
};

// The id is fixed, so calling this twice with the same arguments gives the identical offer, which
// is what resuming an upload depends on. JsonString supplies the quotes around name and folder.
std::string Offer(const fs::path& folder, const std::string& name, std::size_t size)
{
    return Control("\"t\":\"offer\",\"id\":\"" + std::string(Id) + "\",\"name\":" + JsonString(name) +
                   ",\"size\":" + std::to_string(size) + ",\"folder\":" + JsonString(folder.string()) +
                   ",\"caps\":6");
}

// Five of the pieces go over the first link and the rest over the second. The hash at the end
// covers both parts, so an error at the seam would show.
TEST_F(AgentFiles, AnUploadCutWithItsLinkContinuesOnTheNextFromTheKeptBytes)
{
    // 10 * 16,384 + 100 = 163,940 bytes: ten full pieces and a short one, so the last frame is not
    // a full piece. `half` is 81,920.
    const std::string content = Content(10 * Piece + 100, 1);
    const std::size_t half = 5 * Piece;
    std::string link;
    {
        // The scope ends the first console before the second link is made.
        auto console = Connect(link);
        ASSERT_TRUE(console->Send("files", Offer(root, "report.bin", content.size())));
        ASSERT_TRUE(console->ReceivedContaining("files", "\"t\":\"accept\""));
        for (std::size_t at = 0; at < half; at += Piece)
            ASSERT_TRUE(console->Send("files", Data(content.substr(at, Piece))));
        // Data frames get no answer that the test could wait for. Without this round trip the part
        // file might be looked for before the pieces were handled.
        ASSERT_TRUE(Handled(*console, 1));
        EXPECT_TRUE(fs::exists(root / "report.bin.part"));
        EXPECT_FALSE(fs::exists(root / "report.bin"));
        // The console closes the channel: the agent keeps what it has.
        gst_webrtc_data_channel_close(console->Channels["files"]);
        // The agent learns of the closing some time later. Offering again before it reports the
        // kept upload could meet the first transfer still running.
        ASSERT_TRUE(WaitForAgent([&] {
            return agent->Http("GET", "/script/received").second.find("\"keptUploads\":1") !=
                   std::string::npos;
        }));
    }
    auto console = Connect(link);
    ASSERT_TRUE(console->Send("files", Offer(root, "report.bin", content.size())));
    ASSERT_TRUE(console->ReceivedContaining("files", "\"offset\":" + std::to_string(half)))
        << "the same offer on the next link resumes";
    // Starts at byte 81,920 and sends six frames, five full ones and one of 100 bytes, where
    // substr stops at the end of the content.
    for (std::size_t at = half; at < content.size(); at += Piece)
        ASSERT_TRUE(console->Send("files", Data(content.substr(at, Piece))));
    // The hash is that of all 163,940 bytes, not only of those sent on this link.
    ASSERT_TRUE(console->Send("files", Control("\"t\":\"end\",\"id\":\"" + std::string(Id) +
                                               "\",\"hash\":\"" + Sha256(content) + "\"")));
    ASSERT_TRUE(console->ReceivedContaining("files", "\"saved\":\"report.bin\""));
    EXPECT_EQ(ReadAll(root / "report.bin"), content);
    EXPECT_FALSE(fs::exists(root / "report.bin.part"));

    // The same name again, without the replace flag: kept apart under a free name.
    const std::string second = "\"t\":\"offer\",\"id\":\"11111111-2222-3333-4444-555555555555\"";
    // A size of 0 needs no data frame: "end" follows "accept" directly, with the hash of no bytes.
    ASSERT_TRUE(console->Send("files", Control(second + ",\"name\":\"report.bin\",\"size\":0,\"folder\":" +
                                               JsonString(root.string()))));
    // The id has to be part of the match, as this console has already received an "accept" for the
    // first upload. The text also fixes the order of the members in the agent's answer.
    ASSERT_TRUE(console->ReceivedContaining(
        "files", "\"id\":\"11111111-2222-3333-4444-555555555555\",\"t\":\"accept\""));
    ASSERT_TRUE(
        console->Send("files", Control("\"t\":\"end\",\"id\":\"11111111-2222-3333-4444-555555555555\","
                                       "\"hash\":\"" +
                                       Sha256("") + "\"")));
    ASSERT_TRUE(console->ReceivedContaining("files", "\"saved\":\"report (2).bin\""));
    EXPECT_EQ(ReadAll(root / "report.bin"), content);
    EXPECT_EQ(fs::file_size(root / "report (2).bin"), 0u);
}

TEST_F(AgentFiles, AFetchIsSentFromTheOffsetTheConsoleAsksAndHashedWhole)
{
    const std::string content = Content(3 * Piece + 7, 2);
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the agent is asked for it.
    std::ofstream(root / "log.txt", std::ios::binary) << content;
    std::string link;
    auto console = Connect(link);
    ASSERT_TRUE(console->Send("files", Control("\"t\":\"fetch\",\"id\":\"" + std::string(Id) +
                                               "\",\"path\":" + JsonString((root / "log.txt").string()) +
                                               ",\"caps\":6")));
    ASSERT_TRUE(console->ReceivedContaining("files", "\"name\":\"log.txt\",\"size\":" +
                                                         std::to_string(content.size())));
    // One byte past a piece boundary, so an agent that rounded the offset to whole pieces would be
    // found out. Of 49,159 bytes, 32,774 remain, which need at least three frames.
    ASSERT_TRUE(console->Send("files", Control("\"t\":\"accept\",\"id\":\"" + std::string(Id) +
                                               "\",\"offset\":" + std::to_string(Piece + 1))));
    // The hash includes the 16,385 bytes that were skipped. Waiting for it also marks the end of
    // the data, so the frames are gathered only afterwards.
    ASSERT_TRUE(console->ReceivedContaining("files", "\"hash\":\"" + Sha256(content) + "\""));
    std::string arrived;
    {
        const std::lock_guard lock(console->Lock);
        // Control messages lie in the same list and are passed over by their first byte. The size
        // is tested first, so that byte exists and some content follows the header.
        for (const std::string& m : console->Received["files"])
            if (m.size() > 17 && m[0] == '\x02') {
                EXPECT_LE(m.size() - 17, Piece);
                arrived += m.substr(17);
            }
    }
    EXPECT_EQ(arrived, content.substr(Piece + 1));
}

// A link inside the served folder that leads out of it leads nowhere: nothing out there is sent, listed,
// written or deleted, and deleting the link removes the link alone.
TEST_F(AgentFiles, NothingOutsideTheServedFolderIsReachedThroughALink)
{
    // "out" points at the parent of the served folder, which makes root/out/secret.txt the same
    // file as base/secret.txt.
    fs::create_directory_symlink(base, root / "out");
    std::ofstream(base / "secret.txt") << "secret";
    std::string link;
    auto console = Connect(link);
    // Id and reason must stand in one message. Looking for them separately could pair this
    // request's id with the reason given to another.
    const auto answered = [&](const std::string& id, const std::string& part) {
        return console->WaitFor([&] {
            for (const std::string& m : console->Received["files"])
                if (m.find("\"id\":\"" + id + "\"") != std::string::npos && m.find(part) != std::string::npos)
                    return true;
            return false;
        });
    };
    int n = 0;
    // Three routes to one file: its plain path, through the link, and by "..". The ids end in 1, 2
    // and 3, so each refusal is matched to its own request.
    for (const fs::path& path :
         {base / "secret.txt", root / "out" / "secret.txt", root / ".." / "secret.txt"}) {
        const std::string id = "22222222-0000-0000-0000-00000000000" + std::to_string(++n);
        ASSERT_TRUE(console->Send(
            "files", Control("\"t\":\"fetch\",\"id\":\"" + id + "\",\"path\":" + JsonString(path.string()))));
        EXPECT_TRUE(answered(id, "\"reasonCode\":\"file_unreadable_on_client\"")) << path;
    }
    // Already quoted and escaped, so it is inserted below without quotes of its own.
    const std::string out = JsonString((root / "out").string());
    const std::string browse = "33333333-0000-0000-0000-000000000001";
    ASSERT_TRUE(
        console->Send("files", Control("\"t\":\"browse\",\"id\":\"" + browse + "\",\"folder\":" + out)));
    EXPECT_TRUE(answered(browse, "\"reasonCode\":\"folder_unreadable\""));
    const std::string mkdir = "33333333-0000-0000-0000-000000000002";
    ASSERT_TRUE(console->Send(
        "files", Control("\"t\":\"mkdir\",\"id\":\"" + mkdir + "\",\"name\":\"new\",\"folder\":" + out)));
    EXPECT_TRUE(answered(mkdir, "\"t\":\"reject\""));
    const std::string offer = "33333333-0000-0000-0000-000000000003";
    ASSERT_TRUE(console->Send("files", Control("\"t\":\"offer\",\"id\":\"" + offer +
                                               "\",\"name\":\"x.txt\",\"size\":1,\"folder\":" + out)));
    EXPECT_TRUE(answered(offer, "\"reasonCode\":\"file_destination_missing\""));
    const std::string remove = "33333333-0000-0000-0000-000000000004";
    // The link itself lies in the served folder and may be deleted; the checks below make sure the
    // deletion did not go on into `base`.
    ASSERT_TRUE(console->Send("files", Control("\"t\":\"delete\",\"id\":\"" + remove + "\",\"path\":" + out +
                                               ",\"permanent\":true")));
    EXPECT_TRUE(answered(remove, "\"t\":\"ok\""));
    // symlink_status looks at the link and not at its target. Plain exists would follow it and
    // also report false for a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "out")));
    EXPECT_EQ(ReadAll(base / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(base / "new"));
    EXPECT_FALSE(fs::exists(base / "x.txt.part"));
}

TEST_F(AgentFiles, OffersThatBreakTheRulesLeaveNoFile)
{
    // This folder really exists, so the refusals for it come from where it lies and not from its
    // absence.
    fs::create_directory(base / "elsewhere");
    std::string link;
    auto console = Connect(link);
    const auto offer = [&](const std::string& id, const std::string& name, const fs::path& folder, int size) {
        return console->Send("files", Control("\"t\":\"offer\",\"id\":\"" + id + "\",\"name\":" +
                                              JsonString(name) + ",\"size\":" + std::to_string(size) +
                                              ",\"folder\":" + JsonString(folder.string())));
    };
    // Each case must give exactly its code. A folder outside the served one and a missing one get
    // the same code, so the answer does not tell which it was.
    const struct {
        const char* Id;
        std::string Name;
        fs::path Folder;
        const char* Code;
    } refused[] = {
        {"30000000-0000-0000-0000-000000000001", "../escape.txt", root, "file_name_invalid"},
        {"30000000-0000-0000-0000-000000000002", "..", root, "file_name_invalid"},
        {"30000000-0000-0000-0000-000000000003", "a.txt", base / "elsewhere", "file_destination_missing"},
        {"30000000-0000-0000-0000-000000000004", "a.txt", root / ".." / "elsewhere",
         "file_destination_missing"},
        {"30000000-0000-0000-0000-000000000005", "a.txt", root / "missing", "file_destination_missing"},
    };
    for (const auto& r : refused) {
        ASSERT_TRUE(offer(r.Id, r.Name, r.Folder, 10));
        const std::string id = "\"id\":\"" + std::string(r.Id) + "\"";
        const std::string code = "\"reasonCode\":\"" + std::string(r.Code) + "\",\"t\":\"reject\"";
        EXPECT_TRUE(console->WaitFor([&] {
            for (const std::string& m : console->Received["files"])
                if (m.find(id) != std::string::npos && m.find(code) != std::string::npos)
                    return true;
            return false;
        })) << r.Name
            << " in " << r.Folder;
    }

    // More bytes than announced, and a wrong hash: refused, and the part file goes.
    ASSERT_TRUE(offer(Id, "big.bin", root, 10));
    ASSERT_TRUE(console->ReceivedContaining("files", "\"t\":\"accept\""));
    // 11 bytes against the 10 announced. The refusal comes on the byte count alone, as no "end"
    // has been sent.
    ASSERT_TRUE(console->Send("files", Data(std::string(11, 'x'))));
    EXPECT_TRUE(console->ReceivedContaining("files", "\"reasonCode\":\"file_too_large\""));
    ASSERT_TRUE(offer("40000000-0000-0000-0000-000000000000", "bad.bin", root, 3));
    ASSERT_TRUE(console->ReceivedContaining(
        "files", "\"id\":\"40000000-0000-0000-0000-000000000000\",\"t\":\"accept\""));
    // Data can only frame `Id`, so bytes 1 to 16 are overwritten with the other id. The type byte
    // in front and "abc" from byte 17 on stay as they are.
    ASSERT_TRUE(console->Send("files", [] {
        std::string frame = Data("abc");
        frame[1] = 0x00; // the id 40000000-…: its first group little-endian
        frame[2] = 0x00;
        frame[3] = 0x00;
        frame[4] = 0x40;
        for (int i = 5; i < 17; ++i)
            frame[std::size_t(i)] = 0;
        return frame;
    }()));
    // Three bytes were announced and three were sent, so the hash, made from "abd", is the only
    // thing that can fail.
    ASSERT_TRUE(
        console->Send("files", Control("\"t\":\"end\",\"id\":\"40000000-0000-0000-0000-000000000000\","
                                       "\"hash\":\"" +
                                       Sha256("abd") + "\"")));
    EXPECT_TRUE(console->ReceivedContaining("files", "\"reasonCode\":\"file_altered\""));
    // One more round trip before looking at the folders, so that the check does not race the
    // agent's handling of the messages before it.
    ASSERT_TRUE(Handled(*console, 2));
    EXPECT_TRUE(fs::is_empty(root)) << "a part file or a file was left";
    EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
}

} // namespace
