// The commander over a real file link: the server double hands the link to the agent double, which serves a
// folder on its "files" channel with its own code; the commander greets it once the link opens, lists it
// and changes it, and every change reaches the server as a file-operation report.
#include "files/models/FileCommanderViewModel.h"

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
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Files::CommanderChat;
using Tarnivex::Files::FileCommanderViewModel;
using Tarnivex::Session::FileLink;
using Tarnivex::Transport::Files::FileTransferEngine;
using namespace std::chrono_literals;

TEST(CommanderAgainstAgentTest, TheCustomersFolderIsListedAndChangedOverTheFileLink)
{
    TestFolder dir;
    const QString root = QDir(dir.filePath("served")).absolutePath();
    QDir().mkpath(root);
    WriteFile(root + "/a.txt", 10);
    Session::AgentDouble agent({"--files-root", root});
    ASSERT_FALSE(agent.Origin().isEmpty()) << "the agent double did not start";
    DoubleServices services{30s};
    services.SignIn();
    const QUuid request = QUuid::createUuid();
    services.server.State().AgentOrigin = agent.Origin();
    services.server.State().SupportRequests.append(
        QJsonObject{{"id", request.toString(QUuid::WithoutBraces)}});

    auto api = services.api;
    auto chat =
        std::make_shared<CommanderChat>(request, "Ana", [api, request](auto report) -> QCoro::Task<void> {
            co_await api->ReportFileOperationAsync(request, report);
        });
    chat->SetConsent(true);
    ManualTimeSource linkTime;
    auto link = std::make_shared<FileLink>(
        services.api, request, std::make_shared<Tarnivex::Transport::Files::PartialReceipts>(), linkTime);
    const auto opened =
        link->Opened.Subscribe([&](FileLink&, const std::shared_ptr<FileTransferEngine>& engine) {
            Tarnivex::Core::PostToMain([chat, engine] { chat->Attach(engine); });
        });
    FileCommanderViewModel commander(chat);
    Await(commander.StartAsync());
    EXPECT_EQ(commander.Client()->UnavailableReasonText(),
              "Establishing the file link with the customer's computer…");

    link->Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return commander.Client()->IsAvailable() && commander.Client()->Rows().Count() == 1; }, 90s))
        << commander.Client()->UnavailableReasonText().toStdString();
    Await(commander.Client()->LoadAsync(root));
    ASSERT_EQ(commander.Client()->Rows().Count(), 2);
    EXPECT_EQ(commander.Client()->Rows().At(1)->Name(), "a.txt");

    const auto side = commander.ClientSide();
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

    commander.Dispose();
    Await(link->DisposeAsync());
    DrainEvents();
}

} // namespace
} // namespace Kestova::Testing::Files
