// The commander window in a real window under the test display, driven by keys and clicks, against a folder
// served by a second transfer engine.
#include "ItemTree.h"
#include "files/window/FileCommanderWindow.h"

#include "ServedLink.h"

#include "AwaitTask.h"
#include "Click.h"
#include "EventLoop.h"
#include "WaitUntil.h"
#include "core/AsyncPromise.h"
#include "core/Errors.h"
#include "core/UnexpectedErrors.h"
#include "localization/ConsoleTexts.h"
#include "server/storage/ChatHistoryStores.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "workspace/chat/ChatSessionViewModel.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Tarnivex_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Core::AsyncPromise;
using Tarnivex::Files::CommanderChat;
using Tarnivex::Files::ConflictAnswer;
using Tarnivex::Files::ConflictChoice;
using Tarnivex::Files::FileCommanderWindow;
using Tarnivex::Files::FileConflict;
using Tarnivex::Files::FileOperationResult;
using Tarnivex::Files::FolderListing;

class CommanderWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        static const bool started = [] {
            Tarnivex::Localization::ConsoleTexts::Register();
            auto* app = new Tarnivex::Themes::ThemeApplication(nullptr);
            Tarnivex::Themes::ThemeManager::Current().Start(
                app, Tarnivex::Contracts::AppearanceOptions::Default());
            return true;
        }();
        Q_UNUSED(started);
        engine.addImportPath(QStringLiteral("qrc:/"));
        Tarnivex::Themes::ThemeEngine::Install(engine);
        chat->SetConsent(true);
        chat->Attach(link.console);
        QDir().mkpath(dir.filePath("local"));
    }

    void TearDown() override
    {
        if (window) {
            FileCommanderWindow::CloseFor(chat->RequestId());
            WaitUntil([&] {
                DrainEvents();
                return window.isNull();
            });
        }
    }

    FileCommanderWindow* Open()
    {
        window = FileCommanderWindow::Open(chat, nullptr, engine);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->Window(), 30'000));
        auto* commander = window->Commander();
        // The window's start lists both sides' locations first.
        EXPECT_TRUE(WaitUntil([&] {
            return commander->Client()->IsAvailable() && !commander->Client()->IsBusy() &&
                   commander->Client()->Rows().Count() > 0 && !commander->Local()->IsBusy();
        }));
        Await(commander->Local()->LoadAsync(dir.filePath("local")));
        Await(commander->Client()->LoadAsync(served.Root()));
        Settle();
        return window;
    }

    // By object name, through the visual tree as well (a repeater's items are not its object children).
    static QQuickItem* Find(QQuickItem* under, const QString& name)
    {
        return Kestova::Testing::FindItem(under, name);
    }
    QQuickItem* Item(const char* name) const
    {
        return Find(window->Window()->contentItem(), QString::fromLatin1(name));
    }
    QQuickItem* Inside(const char* pane, const char* name) const
    {
        return Item(pane)->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // Clicks row `row` of a pane's list (rows are 28 high below a margin of 4).
    void ClickRow(const char* pane, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Settle();
        QQuickItem* list = Inside(pane, "Entries");
        ASSERT_TRUE(list);
        const QPointF point = list->mapToScene(QPointF(60, 28 * row + 14));
        QTest::mouseClick(window->Window(), Qt::LeftButton, modifiers, point.toPoint());
    }
    // Lays the window out as its next frame would (positioners place their items while polishing).
    void Settle() const
    {
        DrainEvents();
        (void)window->Window()->grabWindow();
    }
    void Click(const char* name)
    {
        Settle();
        Kestova::Testing::Click(window->Window()->contentItem(), QString::fromLatin1(name));
    }
    // The middle of row `row` of a pane's list, in the window.
    QPoint RowPoint(const char* pane, int row) const
    {
        QQuickItem* list = Inside(pane, "Entries");
        return list->mapToScene(QPointF(60, 28 * row + 14)).toPoint();
    }
    // A point of a pane's list below its last row.
    QPoint BelowRows(const char* pane) const
    {
        QQuickItem* list = Inside(pane, "Entries");
        return list->mapToScene(QPointF(60, list->height() - 20)).toPoint();
    }
    // A left press at `from`, the pointer moved in steps of 4 to `to`, and the release there.
    void DragTo(QPoint from, QPoint to, Qt::KeyboardModifiers atRelease = Qt::NoModifier)
    {
        Settle();
        QTest::mousePress(window->Window(), Qt::LeftButton, Qt::NoModifier, from);
        const QPoint step = to - from;
        const int steps = std::max(1, std::max(std::abs(step.x()), std::abs(step.y())) / 4);
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(window->Window(), from + step * i / steps);
        }
        QTest::mouseRelease(window->Window(), Qt::LeftButton, atRelease, to);
        DrainEvents();
    }
    bool CopiesDone(int jobs) const
    {
        return window->Commander()->Jobs()->Count() == jobs && !window->Commander()->HasRunningJobs();
    }
    QString DialogTitle() const { return Item("DialogTitle")->property("text").toString(); }
    bool DialogShown() const { return Item("DialogLayer")->isVisible(); }

    TestFolder dir;
    ServedFolder served{dir.filePath("served")};
    ServedLink link{served};
    std::shared_ptr<CommanderChat> chat = std::make_shared<CommanderChat>(QUuid::createUuid(), "Ana");
    QQmlEngine engine;
    QPointer<FileCommanderWindow> window;
};

TEST_F(CommanderWindowTest, CopiesTheSelectionWithF5AndAsksAboutAConflict)
{
    WriteFile(dir.filePath("local/a.txt"), 100, 1);
    WriteFile(dir.filePath("local/b.txt"), 200, 2);
    WriteFile(served.Path("b.txt"), 5, 3);
    Open();
    EXPECT_EQ(window->Window()->title(), "Files — Ana");
    EXPECT_FALSE(DialogShown());
    auto* commander = window->Commander();
    ASSERT_EQ(commander->Local()->Rows().Count(), 3); // "..", a.txt, b.txt

    ClickRow("LocalPane", 1);
    ClickRow("LocalPane", 2, Qt::ControlModifier);
    EXPECT_EQ(commander->Local()->Rows().SelectedEntries().size(), 2);
    QTest::keyClick(window->Window(), Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(); }))
        << commander->Jobs()->Count() << " "
        << (commander->Jobs()->Count() ? commander->Jobs()->at(0)->Details().toStdString() : "") << " "
        << commander->Local()->MessageText().toStdString();
    EXPECT_EQ(DialogTitle(), QString("\"b.txt\" already exists in %1").arg(served.Root()));
    EXPECT_TRUE(Item("DialogText")->property("text").toString().contains("Already there: 5 B"));
    Click("DialogButton0"); // Replace
    ASSERT_TRUE(WaitUntil([&] { return commander->HasJobs() && !commander->HasRunningJobs(); }));
    EXPECT_FALSE(DialogShown());
    EXPECT_EQ(commander->Jobs()->at(0)->Details(), "Done: 2 copied, 0 skipped, 0 failed.");
    EXPECT_TRUE(Item("Jobs")->isVisible());
    EXPECT_EQ(ReadFile(served.Path("a.txt")).size(), 100);

    // Tab makes the customer's pane the active one.
    QTest::keyClick(window->Window(), Qt::Key_Tab);
    EXPECT_TRUE(commander->Client()->IsActive());
}

// Two questions at once are shown one after the other; closing the window answers the shown one and the
// waiting one with their cancel answer, so no copy is left waiting for a dialog nobody sees.
TEST_F(CommanderWindowTest, QueuedDialogsComeInOrderAndClosingAnswersThemAll)
{
    WriteFile(dir.filePath("local/up.txt"), 10, 1);
    WriteFile(served.Path("up.txt"), 1, 2);
    WriteFile(served.Path("down.txt"), 10, 3);
    WriteFile(dir.filePath("local/down.txt"), 1, 4);
    Open();
    auto* commander = window->Commander();
    ClickRow("LocalPane", 2); // "..", down.txt, up.txt
    QTest::keyClick(window->Window(), Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(); }));
    const QString first = DialogTitle();
    EXPECT_TRUE(first.startsWith("\"up.txt\"")) << first.toStdString();

    ClickRow("ClientPane", 1); // "..", down.txt, up.txt — the click under the layer reaches no row
    commander->Activate(commander->Client());
    commander->Client()->RowsModel()->select(1);
    QTest::keyClick(window->Window(), Qt::Key_F5); // not handled while the dialog is shown
    EXPECT_EQ(commander->Jobs()->Count(), 1);
    window->copy();
    ASSERT_TRUE(WaitUntil([&] { return commander->Jobs()->Count() == 2; }));
    DrainEvents();
    EXPECT_EQ(DialogTitle(), first);

    QTest::keyClick(window->Window(), Qt::Key_Escape); // stop the first copy
    ASSERT_TRUE(WaitUntil([&] { return DialogShown() && DialogTitle().startsWith("\"down.txt\""); }));
    EXPECT_EQ(commander->Jobs()->at(0)->Details(), "Stopped: 0 files copied.");

    // A third question waits behind the second; the window closes with both pending.
    WriteFile(dir.filePath("local/more.txt"), 1, 5);
    WriteFile(served.Path("more.txt"), 1, 6);
    auto third = window->ConfirmAsync("Third?", "Yes");
    DrainEvents();
    FileCommanderWindow::CloseFor(chat->RequestId());
    EXPECT_FALSE(Await(std::move(third)));
    ASSERT_TRUE(WaitUntil([&] {
        DrainEvents();
        return window.isNull();
    }));
}

// Closing while a copy runs asks first: "Cancel" leaves the copy running, "Stop and close" stops it and
// closes.
TEST_F(CommanderWindowTest, ClosingWhileACopyRunsAsksFirst)
{
    WriteFile(dir.filePath("local/c.txt"), 10, 1);
    WriteFile(served.Path("c.txt"), 1, 2);
    Open();
    auto* commander = window->Commander();
    ClickRow("LocalPane", 1);
    QTest::keyClick(window->Window(), Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(); }));
    const QString conflict = DialogTitle();

    window->Window()->close();
    EXPECT_TRUE(window->Window()->isVisible());
    QTest::keyClick(window->Window(), Qt::Key_Escape); // the conflict: stop that copy
    ASSERT_TRUE(WaitUntil([&] { return DialogShown() && DialogTitle() != conflict; }));
    EXPECT_EQ(DialogTitle(), "Copies are in progress. Stop them and close the window?");
    Click("DialogButton1"); // Cancel
    ASSERT_TRUE(WaitUntil([&] { return !DialogShown(); }));
    EXPECT_TRUE(window->Window()->isVisible());

    // A copy that runs while the question is answered "Stop and close".
    AsyncPromise<ConflictAnswer> held;
    commander->SetResolveConflict(
        [&](FileConflict) -> QCoro::Task<ConflictAnswer> { co_return co_await held.WaitAsync(); });
    QTest::keyClick(window->Window(), Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return commander->HasRunningJobs(); }));
    window->Window()->close();
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(); }));
    QTest::keyClick(window->Window(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !window->Window()->isVisible(); }));
    EXPECT_EQ(FileCommanderWindow::Find(chat->RequestId()), nullptr);
    held.SetValue(ConflictAnswer{ConflictChoice::Replace, false});
    ASSERT_TRUE(WaitUntil([&] {
        DrainEvents();
        return window.isNull();
    }));
}

// What the home page and the chat call: the window of a request's chat, once per request, titled and fed
// by that chat.
TEST_F(CommanderWindowTest, OpensOnceForARequestsChatAndFollowsIt)
{
    Tarnivex::Workspace::ChatSessionViewModel session(nullptr, QUuid::createUuid(),
                                                      Tarnivex::Server::ChatHistoryStores::None());
    session.SetTitle("Ana");
    window = FileCommanderWindow::Open(session, nullptr, engine);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Window(), 30'000));
    EXPECT_EQ(FileCommanderWindow::Open(session, nullptr, engine), window.data());
    EXPECT_EQ(FileCommanderWindow::Find(session.RequestId()), window.data());
    EXPECT_EQ(window->Window()->title(), "Files — Ana");
    session.SetTitle("Bruno");
    EXPECT_TRUE(WaitUntil([&] { return window->Window()->title() == "Files — Bruno"; }));

    auto* commander = window->Commander();
    session.SetConsent(true);
    session.Attach(link.console);
    EXPECT_TRUE(WaitUntil([&] { return commander->Client()->IsAvailable(); }));
    session.Detach(link.console);
    EXPECT_TRUE(WaitUntil([&] { return !commander->Client()->IsAvailable(); }));

    FileCommanderWindow::CloseFor(session.RequestId());
    EXPECT_TRUE(WaitUntil([&] {
        DrainEvents();
        return window.isNull();
    }));
}

TEST_F(CommanderWindowTest, ANameDialogPreselectsTheNameBeforeItsExtension)
{
    WriteFile(dir.filePath("local/archive.tar.gz"), 1);
    Open();
    ClickRow("LocalPane", 1);
    QTest::keyClick(window->Window(), Qt::Key_F2);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(); }));
    Settle();
    QQuickItem* input = Item("DialogInput");
    EXPECT_EQ(input->property("selectedText").toString(), "archive.tar");
    QTest::keyClick(window->Window(), Qt::Key_A, Qt::ControlModifier);
    for (const char c : std::string("renamed.gz")) {
        QTest::keyClick(window->Window(), c);
    }
    QTest::keyClick(window->Window(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(dir.filePath("local/renamed.gz")); }));
    // The folder is listed again with the new name selected.
    EXPECT_TRUE(WaitUntil([&] {
        DrainEvents();
        const auto current = window->Commander()->Local()->Rows().CurrentEntry();
        return current && current->Name == "renamed.gz";
    }));
}

// Rows dragged from this computer's pane onto the customer's are copied into the folder it shows, with Shift
// at the drop moved; a drag needs a left press on an entry and 6 units of movement.
TEST_F(CommanderWindowTest, ADragOntoTheCustomersPaneCopiesAndWithShiftMoves)
{
    WriteFile(dir.filePath("local/a.txt"), 100, 1);
    WriteFile(dir.filePath("local/b.txt"), 200, 2);
    Open();
    auto* commander = window->Commander();
    const QPoint a = RowPoint("LocalPane", 1); // "..", a.txt, b.txt

    // Five units start no drag, six do; a press on ".." starts none.
    Settle();
    QTest::mousePress(window->Window(), Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(window->Window(), a + QPoint(5, 5));
    EXPECT_FALSE(commander->Drag());
    QTest::mouseMove(window->Window(), a + QPoint(6, 0));
    ASSERT_TRUE(commander->Drag());
    EXPECT_EQ(commander->Drag()->Source, commander->Local());
    EXPECT_EQ(commander->Drag()->Entries, commander->Local()->Rows().SelectedEntries());
    QTest::mouseRelease(window->Window(), Qt::LeftButton, Qt::NoModifier, a + QPoint(6, 0));
    DrainEvents();
    EXPECT_FALSE(commander->Drag());
    EXPECT_EQ(commander->Jobs()->Count(), 0) << "dropped onto its own pane's file row";
    QTest::mousePress(window->Window(), Qt::LeftButton, Qt::NoModifier, RowPoint("LocalPane", 0));
    QTest::mouseMove(window->Window(), RowPoint("LocalPane", 0) + QPoint(0, 20));
    EXPECT_FALSE(commander->Drag());
    QTest::mouseRelease(window->Window(), Qt::LeftButton, Qt::NoModifier,
                        RowPoint("LocalPane", 0) + QPoint(0, 20));

    DragTo(RowPoint("LocalPane", 1), BelowRows("ClientPane"));
    ASSERT_TRUE(WaitUntil([&] { return CopiesDone(1); }));
    EXPECT_EQ(commander->Jobs()->at(0)->Title(),
              QString("Copy a.txt to the customer: %1").arg(served.Root()));
    EXPECT_EQ(commander->Jobs()->at(0)->Details(), "Done: 1 copied, 0 skipped, 0 failed.");
    EXPECT_EQ(ReadFile(served.Path("a.txt")), ReadFile(dir.filePath("local/a.txt")));

    DragTo(RowPoint("LocalPane", 2), RowPoint("ClientPane", 1), Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return CopiesDone(2); }));
    EXPECT_EQ(commander->Jobs()->at(1)->Details(), "Done: 1 copied, 0 skipped, 0 failed.");
    EXPECT_EQ(ReadFile(served.Path("b.txt")).size(), 200);
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(dir.filePath("local/b.txt")); }));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("local/a.txt")));
}

// Within one pane a drop onto a folder row moves the dragged rows into it; onto a file row nothing happens.
TEST_F(CommanderWindowTest, ADropOntoAFolderOfTheSamePaneMovesIntoIt)
{
    QDir().mkpath(served.Path("box"));
    WriteFile(served.Path("c.txt"), 10, 1);
    WriteFile(served.Path("d.txt"), 20, 2);
    Open();
    auto* commander = window->Commander();
    ASSERT_EQ(commander->Client()->Rows().Count(), 4); // "..", box, c.txt, d.txt

    DragTo(RowPoint("ClientPane", 1), RowPoint("ClientPane", 2)); // the folder onto a file
    DragTo(RowPoint("ClientPane", 2), RowPoint("ClientPane", 0)); // a file onto ".."
    EXPECT_TRUE(QFileInfo::exists(served.Path("box")));
    EXPECT_TRUE(QFileInfo::exists(served.Path("c.txt")));

    ClickRow("ClientPane", 2);
    ClickRow("ClientPane", 3, Qt::ControlModifier);
    DragTo(RowPoint("ClientPane", 3), RowPoint("ClientPane", 1)); // both files, pressed on the second
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(served.Path("box/d.txt")); }));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(served.Path("box/c.txt")); }));
    EXPECT_FALSE(QFileInfo::exists(served.Path("c.txt")));
    EXPECT_TRUE(WaitUntil([&] { return commander->Client()->Rows().Count() == 2; }));
    EXPECT_EQ(commander->Jobs()->Count(), 0);
}

// Files dragged in from outside the program upload onto the customer's pane, into the folder under the
// pointer or else the folder it shows; this computer's pane refuses them.
TEST_F(CommanderWindowTest, FilesDroppedFromOutsideUploadOntoTheCustomersPane)
{
    QDir().mkpath(served.Path("inbox"));
    WriteFile(dir.filePath("outside/e.txt"), 30, 1);
    WriteFile(dir.filePath("outside/f.txt"), 40, 2);
    Open();
    auto* commander = window->Commander();
    Settle();
    const auto dropAt = [&](QPoint at, QList<QUrl> urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->Window(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->Window(), &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window->Window(), &leave);
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->Window(), &drop);
        DrainEvents();
        return drop.isAccepted();
    };
    const QUrl e = QUrl::fromLocalFile(dir.filePath("outside/e.txt"));
    const QUrl f = QUrl::fromLocalFile(dir.filePath("outside/f.txt"));

    EXPECT_FALSE(dropAt(BelowRows("LocalPane"), {e}));
    EXPECT_TRUE(dropAt(BelowRows("ClientPane"), {e, QUrl("https://example.com/x.txt")}));
    ASSERT_TRUE(WaitUntil([&] { return CopiesDone(1); }));
    EXPECT_EQ(ReadFile(served.Path("e.txt")).size(), 30);
    // A link that leads nowhere has nothing to copy: it is left out, and this computer's pane says so.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir.filePath("outside/dangling")).constData()), 0);
    EXPECT_TRUE(
        dropAt(RowPoint("ClientPane", 1), {QUrl::fromLocalFile(dir.filePath("outside/dangling")), f}));
    ASSERT_TRUE(WaitUntil([&] { return CopiesDone(2); })); // onto "inbox"
    EXPECT_EQ(ReadFile(served.Path("inbox/f.txt")).size(), 40);
    EXPECT_FALSE(QFileInfo::exists(served.Path("inbox/dangling")));
    EXPECT_TRUE(commander->Local()->MessageText().startsWith("dangling : "))
        << commander->Local()->MessageText().toStdString();
    EXPECT_EQ(commander->Jobs()->at(1)->Details(), "Done: 1 copied, 0 skipped, 0 failed.");
    EXPECT_EQ(commander->Local()->Rows().Count(), 1) << "nothing reached this computer's folder";
}

// A press below the last row makes the pane the active one, and a double click there opens the selected row.
TEST_F(CommanderWindowTest, APressBelowTheRowsActivatesThePaneAndADoubleClickOpens)
{
    QDir().mkpath(dir.filePath("local/sub"));
    Open();
    auto* commander = window->Commander();
    ClickRow("LocalPane", 1); // "..", sub
    commander->Activate(commander->Client());
    Settle();
    QTest::mouseClick(window->Window(), Qt::LeftButton, Qt::NoModifier, BelowRows("LocalPane"));
    EXPECT_TRUE(commander->Local()->IsActive());
    QTest::mouseDClick(window->Window(), Qt::LeftButton, Qt::NoModifier, BelowRows("LocalPane"));
    EXPECT_TRUE(WaitUntil([&] { return commander->Local()->Folder() == dir.filePath("local/sub"); }));
}

// A job with many failures shows them all: the lines scroll within the card and can be selected.
TEST_F(CommanderWindowTest, AJobsFailuresScrollAndCanBeSelected)
{
    Open();
    auto* commander = window->Commander();
    QStringList lines;
    for (int i = 1; i <= 14; ++i) {
        lines.append(QString("f%1.txt : Operation not possible (disk full).").arg(i));
    }
    auto* job = new Tarnivex::Files::CopyJobViewModel(true, false, "14 items", served.Root(), commander);
    commander->Jobs()->Append(job);
    job->Finish(Tarnivex::Files::CopyOutcome{0, 0, lines, false});
    Settle();
    QQuickItem* failures = Item("JobFailures");
    QQuickItem* text = Item("JobFailuresText");
    ASSERT_TRUE(failures && text);
    EXPECT_LE(failures->height(), 90);
    EXPECT_GT(failures->property("contentHeight").toDouble(), failures->height());
    const QPoint centre = failures->mapToScene(QPointF(40, failures->height() / 2)).toPoint();
    QWheelEvent wheel(centre, window->Window()->mapToGlobal(centre), QPoint(), QPoint(0, -120 * 5),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->Window(), &wheel);
    EXPECT_TRUE(WaitUntil([&] { return failures->property("contentY").toDouble() > 0; }));
    QTest::mouseClick(window->Window(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::keyClick(window->Window(), Qt::Key_A, Qt::ControlModifier);
    const QString selected = text->property("selectedText").toString();
    EXPECT_FALSE(selected.isEmpty());
    EXPECT_EQ(QString(selected).replace(QChar::ParagraphSeparator, u'\n'), lines.join(u'\n'));
}

// The toolbar's buttons and the keys act on the active pane: a Shift click selects a range, Move moves it,
// Enter opens a folder and Backspace leaves it again (selected), F6 moves back, Delete asks first.
TEST_F(CommanderWindowTest, ToolbarButtonsAndKeysActOnTheActivePane)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteFile(dir.filePath(QString("local/") + name), 10, 1);
    }
    QDir().mkpath(dir.filePath("local/sub"));
    Open();
    auto* commander = window->Commander();
    ClickRow("LocalPane", 2); // "..", sub, a.txt, b.txt, c.txt
    ClickRow("LocalPane", 4, Qt::ShiftModifier);
    ASSERT_EQ(commander->Local()->Rows().SelectedEntries().size(), 3);
    Click("MoveButton");
    ASSERT_TRUE(WaitUntil([&] { return CopiesDone(1); }));
    EXPECT_EQ(commander->Jobs()->at(0)->Details(), "Done: 3 copied, 0 skipped, 0 failed.");
    EXPECT_TRUE(QFileInfo::exists(served.Path("c.txt")));
    EXPECT_TRUE(WaitUntil([&] { return commander->Local()->Rows().Count() == 2; }));

    ClickRow("LocalPane", 1);
    QTest::keyClick(window->Window(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return commander->Local()->Folder() == dir.filePath("local/sub"); }));
    QTest::keyClick(window->Window(), Qt::Key_Backspace);
    ASSERT_TRUE(WaitUntil([&] { return commander->Local()->Folder() == dir.filePath("local"); }));
    EXPECT_TRUE(WaitUntil([&] {
        DrainEvents();
        const auto current = commander->Local()->Rows().CurrentEntry();
        return current && current->Name == "sub";
    }));

    ClickRow("ClientPane", 1); // "..", a.txt, b.txt, c.txt
    EXPECT_TRUE(commander->Client()->IsActive());
    QTest::keyClick(window->Window(), Qt::Key_F6);
    ASSERT_TRUE(WaitUntil([&] { return CopiesDone(2); }));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(dir.filePath("local/a.txt")); }));
    EXPECT_TRUE(WaitUntil([&] { return commander->Local()->Rows().Count() == 3; }));

    ClickRow("LocalPane", 2); // "..", sub, a.txt
    QTest::keyClick(window->Window(), Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(); }));
    EXPECT_EQ(DialogTitle(), "Permanently delete a.txt from this computer? This cannot be undone.");
    Click("DialogButton0");
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(dir.filePath("local/a.txt")); }));
}

// A side whose every call fails with an error it does not name: what a fault of the program looks like.
class BrokenSide final : public Tarnivex::Files::IFileSide {
public:
    QCoro::Task<FolderListing> ListAsync(std::optional<QString>, std::stop_token) override { throw Broken(); }
    QCoro::Task<FolderListing> WalkAsync(QString, std::stop_token) override { throw Broken(); }
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString, QString, std::stop_token) override
    {
        throw Broken();
    }
    QCoro::Task<FileOperationResult> RenameAsync(QString, QString, std::stop_token) override
    {
        throw Broken();
    }
    QCoro::Task<FileOperationResult> MoveAsync(QString, QString, std::stop_token) override { throw Broken(); }
    QCoro::Task<FileOperationResult> DeleteAsync(QString, bool, std::stop_token) override { throw Broken(); }

private:
    static Tarnivex::Core::InvalidOperationError Broken()
    {
        return Tarnivex::Core::InvalidOperationError("broken");
    }
};

// An error that escapes a button's or a key's action is one of the interface, which the technician is
// shown, not only an unobserved task in the log.
TEST_F(CommanderWindowTest, AnActionsUnexpectedErrorIsReportedAsOneOfTheInterface)
{
    Open();
    auto* commander = window->Commander();
    std::vector<std::exception_ptr> reported;
    Tarnivex::Core::UnexpectedErrors::SetUiHandler([&](std::exception_ptr e) { reported.push_back(e); });
    commander->Local()->SetSide(std::make_shared<BrokenSide>());
    Click("NewFolderButton");
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(); }));
    QTest::keyClick(window->Window(), Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return reported.size() == 1; }));
    Settle();
    QQuickItem* refresh = Inside("LocalPane", "RefreshButton");
    QTest::mouseClick(window->Window(), Qt::LeftButton, Qt::NoModifier,
                      refresh->mapToScene(QPointF(refresh->width() / 2, refresh->height() / 2)).toPoint());
    EXPECT_TRUE(WaitUntil([&] { return reported.size() == 2; }));
    Tarnivex::Core::UnexpectedErrors::SetUiHandler({});
}

} // namespace
} // namespace Kestova::Testing::Files
