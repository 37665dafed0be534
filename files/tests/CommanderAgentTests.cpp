// The commander over a real file link: the server double hands the link to the agent double, which serves a
// folder on its "files" channel with its own code; the commander greets it once the link opens, lists it
// and changes it, and every change reaches the server as a file-operation report.
#include "files/models/FileCommanderViewModel.h"
#include "files/sides/LocalFileSide.h"

#include "ServedLink.h"

#include "AgentDoubleProcess.h"
#include "AwaitTask.h"
#include "EventLoop.h"
#include "ManualTimeSource.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"
#include "core/PostToMain.h"
#include "session/FileLink.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Files::CommanderChat;
using Tarnivex::Files::CopyJobViewModel;
using Tarnivex::Files::FileCommanderViewModel;
using Tarnivex::Files::FolderEntry;
using Tarnivex::Files::LocalFileSide;
using Tarnivex::Session::FileLink;
using Tarnivex::Transport::Files::FileTransferEngine;
using namespace std::chrono_literals;

// The agent double serving `root` behind the server double, and the commander on a request's file link to it.
struct CommanderAgainstAgentTest : ::testing::Test {
    TestFolder dir;
    const QString root = QDir(dir.filePath("served")).absolutePath();
    std::unique_ptr<Session::AgentDouble> agent;
    DoubleServices services{30s};
    const QUuid request = QUuid::createUuid();
    std::shared_ptr<CommanderChat> chat;
    ManualTimeSource linkTime;
    std::shared_ptr<FileLink> link;
    Tarnivex::Core::Subscription opened;
    std::unique_ptr<FileCommanderViewModel> commander;

    void SetUp() override
    {
        QDir().mkpath(root);
        agent = std::make_unique<Session::AgentDouble>(QStringList{"--files-root", root});
        ASSERT_FALSE(agent->Origin().isEmpty()) << "the agent double did not start";
        services.SignIn();
        services.server.State().AgentOrigin = agent->Origin();
        services.server.State().SupportRequests.append(
            QJsonObject{{"id", request.toString(QUuid::WithoutBraces)}});
        auto api = services.api;
        const QUuid id = request;
        chat = std::make_shared<CommanderChat>(request, "Ana", [api, id](auto report) -> QCoro::Task<void> {
            co_await api->ReportFileOperationAsync(id, report);
        });
        chat->SetConsent(true);
        link = std::make_shared<FileLink>(
            services.api, request, std::make_shared<Tarnivex::Transport::Files::PartialReceipts>(), linkTime);
        opened = link->Opened.Subscribe([this](FileLink&, const std::shared_ptr<FileTransferEngine>& engine) {
            Tarnivex::Core::PostToMain([chat = chat, engine] { chat->Attach(engine); });
        });
        commander = std::make_unique<FileCommanderViewModel>(chat);
        Await(commander->StartAsync());
    }

    void TearDown() override
    {
        if (commander) {
            commander->Dispose();
        }
        if (link) {
            Await(link->DisposeAsync());
        }
        DrainEvents();
    }

    // Starts the link and waits until the customer's pane lists the served folder's location.
    void Connect()
    {
        link->Start();
        ASSERT_TRUE(WaitUntil(
            [&] { return commander->Client()->IsAvailable() && commander->Client()->Rows().Count() == 1; },
            90s))
            << commander->Client()->UnavailableReasonText().toStdString();
    }

    CopyJobViewModel* Job(int n) { return commander->Jobs()->at(n); }
};

// Every file below `folder`, by its path relative to it, with its content.
std::map<QString, QByteArray> Tree(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.emplace(QDir(folder).relativeFilePath(path), ReadFile(path));
    }
    return files;
}

TEST_F(CommanderAgainstAgentTest, TheCustomersFolderIsListedAndChangedOverTheFileLink)
{
    WriteFile(root + "/a.txt", 10);
    EXPECT_EQ(commander->Client()->UnavailableReasonText(),
              "Establishing the file link with the customer's computer…");
    Connect();
    Await(commander->Client()->LoadAsync(root));
    ASSERT_EQ(commander->Client()->Rows().Count(), 2);
    EXPECT_EQ(commander->Client()->Rows().At(1)->Name(), "a.txt");

    const auto side = commander->ClientSide();
    EXPECT_EQ(Await(side->CreateFolderAsync(root, "new")).Path, root + "/new");
    EXPECT_TRUE(QFileInfo(root + "/new").isDir());
    EXPECT_EQ(Await(side->RenameAsync(root + "/a.txt", "b.txt")).Path, root + "/b.txt");
    EXPECT_FALSE(Await(side->DeleteAsync(root + "/new", false)).Error);
    EXPECT_FALSE(QFileInfo::exists(root + "/new"));
    const auto refused = Await(side->RenameAsync(root + "/../outside", "x"));
    ASSERT_TRUE(refused.Error);
    EXPECT_EQ(refused.Error->Code(), "entry_not_changeable");

    QStringList kinds;
    for (const auto& r : services.server.Requests()) {
        if (r.Method == "POST" && r.Path.endsWith("/file-operations")) {
            kinds.append(QJsonDocument::fromJson(r.Body).object().value("kind").toString());
        }
    }
    EXPECT_EQ(kinds, (QStringList{"create_folder", "rename", "trash"}));
}

// A folder goes to the customer's computer and comes back byte for byte (an empty file, a small one and
// one of several pieces of the link's largest message); a copy stopped mid-file in either direction leaves
// no file under its name and no part file on the customer's side.
TEST_F(CommanderAgainstAgentTest, AFolderCopiedToTheCustomerAndBackArrivesWhole)
{
    const QString local = dir.filePath("local");
    WriteFile(local + "/tree/a.txt", 1000, 1);
    WriteFile(local + "/tree/sub/big.bin", 5 * 1024 * 1024 + 123, 2);
    WriteFile(local + "/tree/sub/empty.txt", 0, 3);
    QDir().mkpath(local + "/tree/none");
    Connect();

    Await(commander->CopyAsync(commander->Local(), {*LocalFileSide::EntryOf(local + "/tree")}, root, false));
    EXPECT_EQ(Job(0)->Details(), "Done: 3 copied, 0 skipped, 0 failed.")
        << Job(0)->FailuresText().toStdString();
    EXPECT_EQ(Tree(root + "/tree"), Tree(local + "/tree"));
    EXPECT_TRUE(QFileInfo(root + "/tree/none").isDir());

    const QString back = dir.filePath("back");
    QDir().mkpath(back);
    Await(commander->CopyAsync(commander->Client(),
                               {FolderEntry{"tree", root + "/tree", false, 0, std::nullopt}}, back, false));
    EXPECT_EQ(Job(1)->Details(), "Done: 3 copied, 0 skipped, 0 failed.")
        << Job(1)->FailuresText().toStdString();
    EXPECT_EQ(Tree(back + "/tree"), Tree(local + "/tree"));
    EXPECT_TRUE(QFileInfo(back + "/tree/none").isDir());

    // Stopped while the customer's computer receives: its part file goes, and nothing has the file's name.
    WriteFile(local + "/large.bin", 48 * 1024 * 1024, 4);
    auto upload = commander->CopyAsync(commander->Local(), {*LocalFileSide::EntryOf(local + "/large.bin")},
                                       root, false);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(root + "/large.bin.part").size() > 0; }, 60s));
    Job(2)->Cancel();
    Await(std::move(upload));
    EXPECT_EQ(Job(2)->Details(), "Stopped: 0 files copied.");
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(root + "/large.bin.part"); }, 60s));
    EXPECT_FALSE(QFileInfo::exists(root + "/large.bin"));

    // Stopped while it sends: this computer keeps no half file under the file's name either.
    QFile::copy(local + "/large.bin", root + "/large.bin");
    const QString again = dir.filePath("again");
    QDir().mkpath(again);
    auto download = commander->CopyAsync(
        commander->Client(),
        {FolderEntry{"large.bin", root + "/large.bin", true, 48 * 1024 * 1024, std::nullopt}}, again, false);
    ASSERT_TRUE(WaitUntil([&] { return !QDir(again).isEmpty(QDir::Files | QDir::Hidden); }, 60s));
    Job(3)->Cancel();
    Await(std::move(download));
    EXPECT_EQ(Job(3)->Details(), "Stopped: 0 files copied.");
    EXPECT_TRUE(QDir(again).isEmpty(QDir::Files | QDir::Hidden))
        << QDir(again).entryList(QDir::Files | QDir::Hidden).join(u',').toStdString();
    for (const auto& [path, bytes] : Tree(root)) {
        EXPECT_FALSE(path.endsWith(".part")) << path.toStdString();
    }
}

} // namespace
} // namespace Kestova::Testing::Files
