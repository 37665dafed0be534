// The technician's input, annotations and screenshot on the real view in its window against the agent
// double, which records every message it receives: synthetic pointer, key and wheel events on the window
// give the exact messages in order on "input-reliable" and "input-motion"; a focus loss leaves nothing held;
// a key without a name sends nothing; annotations are drawn instead of clicked; the screenshot of two
// screens of different sizes, one at a negative position, is saved as one PNG with its black corner.
#include "ScreenViewFixture.h"

#include "TestFolder.h"
#include "WaitUntil.h"

#include "core/Errors.h"
#include "localization/AnnotationTexts.h"
#include "localization/ScreenTexts.h"
#include "views/screen/AnnotationView.h"
#include "views/screen/CaptureSaveDialog.h"
#include "views/screen/DetachedScreenWindow.h"
#include "views/screen/RemoteInput.h"
#include "views/screen/ScreenAnnotations.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

using Kestova::Testing::WaitUntil;
using Tarnivex::Views::CaptureSaveQuestion;
using Tarnivex::Views::ICaptureSaveDialog;
using Tarnivex::Views::ScreenSurface;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 60s;

// Saves into a test folder under the suggested name, as a technician who accepts the dialog.
class FolderSaveDialog final : public ICaptureSaveDialog {
public:
    explicit FolderSaveDialog(QString folder) : folder_(std::move(folder)) {}
    QCoro::Task<std::optional<QString>> AskAsync(QWindow*, CaptureSaveQuestion question) override
    {
        asked.push_back(question);
        co_return folder_ + u'/' + question.SuggestedName;
    }
    std::vector<CaptureSaveQuestion> asked;

private:
    QString folder_;
};

// A dialog that cannot be shown.
class BrokenSaveDialog final : public ICaptureSaveDialog {
public:
    QCoro::Task<std::optional<QString>> AskAsync(QWindow*, CaptureSaveQuestion) override
    {
        throw Tarnivex::Core::InvalidOperationError("No dialog.");
        co_return std::nullopt;
    }
};

// The item of that name in the tree under `root`, or none.
QQuickItem* FindItem(QQuickItem* root, const char* name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String(name))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = FindItem(child, name))
            return found;
    return nullptr;
}

// Whether an item under `root` shows that text.
bool ShowingText(QQuickItem* root, const QString& text)
{
    if (!root || !root->isVisible())
        return false;
    if (root->property("text").toString() == text)
        return true;
    const auto children = root->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem* c) { return ShowingText(c, text); });
}

class ScreenViewInputTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    // The view in its window with the agent's two screens; the agent then announces guide and annotation
    // capabilities and places the second screen left of the first.
    void Open(std::function<void(Tarnivex::Views::ScreenViewRequest&)> adjust = {})
    {
        StartAgent(QStringLiteral("640x360,480x270"));
        auto members = Members();
        if (adjust)
            adjust(members);
        view = new ScreenViewerView(engine, members);
        view->SetMachineName(QStringLiteral("PC/01 "));
        window.emplace(view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
        ASSERT_TRUE(WaitUntil([&] { return Pictured(); }, Limit))
            << view->Controller().StatusText().toStdString();
        link = agent->Report(QStringLiteral("screen")).value(u"id").toString();
        ASSERT_FALSE(link.isEmpty());
        ASSERT_TRUE(agent->Send(link, QStringLiteral("screen-feedback"),
                                R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":640,"h":360,"p":1},)"
                                R"({"i":1,"x":-480,"y":0,"w":480,"h":270,"p":0}],"guide":1,"annot":1})"));
        ASSERT_TRUE(WaitUntil([&] { return view->AnnotationsAvailable(); }, Limit));
    }
    bool Pictured() const
    {
        const auto surfaces = view->Area().Surfaces();
        return !surfaces.empty() && std::all_of(surfaces.begin(), surfaces.end(), [](const ScreenSurface* s) {
            return s->HasImage() && s->width() > 0;
        });
    }
    QQuickItem* Named(const char* name) const
    {
        return view->Layout()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    ScreenSurface& First() const { return *view->Area().Surfaces().front(); }
    QPoint At(const ScreenSurface& surface, double x, double y) const
    {
        const QRectF rect = *surface.DisplayRect();
        return surface.mapToScene(QPointF(rect.x() + rect.width() * x, rect.y() + rect.height() * y))
            .toPoint();
    }
    // The agent's received messages of one channel, parsed.
    std::vector<QJsonObject> Received(const char* channel)
    {
        return agent->ReceivedOn(QStringLiteral("screen"), QString::fromLatin1(channel));
    }
    // Type and key, text or delta of each message from the n-th on: "keydown KeyA", "wheel -120".
    std::vector<QString> Summary(const char* channel, std::size_t from = 0)
    {
        std::vector<QString> summary;
        const auto messages = Received(channel);
        for (std::size_t i = from; i < messages.size(); ++i) {
            const QJsonObject& m = messages[i];
            QString line = m.value(u"t").toString();
            if (m.contains(u"c"))
                line += u' ' + m.value(u"c").toString();
            if (m.contains(u"d"))
                line += u' ' + QString::number(m.value(u"d").toInt());
            if (m.contains(u"text"))
                line += u' ' + m.value(u"text").toString();
            summary.push_back(line);
        }
        return summary;
    }
    ::testing::AssertionResult ReliableReaches(std::size_t count)
    {
        if (WaitUntil([&] { return Received("input-reliable").size() >= count; }, Limit))
            return ::testing::AssertionSuccess();
        QStringList got;
        for (const QString& line : Summary("input-reliable"))
            got.append(line);
        return ::testing::AssertionFailure() << "received: " << got.join(u", ").toStdString();
    }
    void Key(QEvent::Type type, Qt::Key key, quint32 keycode, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent event(type, key, modifiers, keycode, 0, 0);
        QGuiApplication::sendEvent(&*window, &event);
    }

    ScreenViewerView* view = nullptr;
    std::optional<ScreenViewerWindow> window;
    QString link;
};

} // namespace

// Messages print as text in failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << text.toStdString();
}

TEST_F(ScreenViewInputTest, ClicksKeysWheelAndTextReachTheAgentInOrderAndABlurLeavesNothingHeld)
{
    Open();
    ScreenSurface& surface = First();
    EXPECT_EQ(view->InputIcon(), u"souris"_qs);

    // A click in the middle of the picture: the button lands where it was made.
    QTest::mouseClick(&*window, Qt::LeftButton, {}, At(surface, 0.5, 0.5));
    ASSERT_TRUE(ReliableReaches(4));
    EXPECT_EQ(Summary("input-reliable"),
              (std::vector<QString>{u"move"_qs, u"down"_qs, u"move"_qs, u"up"_qs}));
    const auto down = Received("input-reliable")[0];
    EXPECT_NEAR(down.value(u"x").toDouble(), 0.5, 0.01);
    EXPECT_NEAR(down.value(u"y").toDouble(), 0.5, 0.01);
    EXPECT_TRUE(surface.hasActiveFocus());

    // Keys by their place on the keyboard; one without a name sends nothing and breaks nothing.
    Key(QEvent::KeyPress, Qt::Key_A, 38);
    Key(QEvent::KeyRelease, Qt::Key_A, 38);
    Key(QEvent::KeyPress, Qt::Key_unknown, 255);
    Key(QEvent::KeyRelease, Qt::Key_unknown, 255);
    Key(QEvent::KeyPress, Qt::Key_Shift, 50, Qt::ShiftModifier);
    Key(QEvent::KeyPress, Qt::Key_Exclam, 10, Qt::ShiftModifier);
    QWheelEvent wheel(At(surface, 0.3, 0.3), window->mapToGlobal(At(surface, 0.3, 0.3)), {}, {0, -120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(&*window, &wheel);
    // The focus goes elsewhere with Shift and 1 held: both go up at the agent.
    Named("InputBox")->forceActiveFocus();
    ASSERT_TRUE(ReliableReaches(11));
    EXPECT_EQ(Summary("input-reliable", 4), (std::vector<QString>{
                                                u"keydown KeyA"_qs,
                                                u"keyup KeyA"_qs,
                                                u"keydown ShiftLeft"_qs,
                                                u"keydown Digit1"_qs,
                                                u"wheel -120"_qs,
                                                u"keyup Digit1"_qs,
                                                u"keyup ShiftLeft"_qs,
                                            }));

    EXPECT_TRUE(view->Input().HeldKeys().empty());

    // The Actions menu's combination and pasted text.
    view->sendCombo({u"AltLeft"_qs, u"Tab"_qs});
    EXPECT_TRUE(view->sendText(u"Bonjour à tous"_qs));
    EXPECT_FALSE(view->sendText(QString(2001, u'x')));
    ASSERT_TRUE(ReliableReaches(16));
    EXPECT_EQ(Summary("input-reliable", 11),
              (std::vector<QString>{u"keydown AltLeft"_qs, u"keydown Tab"_qs, u"keyup Tab"_qs,
                                    u"keyup AltLeft"_qs, u"text Bonjour à tous"_qs}));

    // Pointer motion goes on "input-motion", the newest position last.
    QTest::mouseMove(&*window, At(surface, 0.25, 0.75));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto moves = Received("input-motion");
            return !moves.empty() && std::abs(moves.back().value(u"x").toDouble() - 0.25) < 0.01 &&
                   std::abs(moves.back().value(u"y").toDouble() - 0.75) < 0.01;
        },
        Limit));
    for (const QJsonObject& m : Received("input-motion"))
        EXPECT_EQ(m.value(u"t").toString(), u"move"_qs);

    // Control off: no key leaves, and the pointer is the guide pointer.
    view->SetInputOn(false);
    EXPECT_EQ(view->InputIcon(), u"pointeur"_qs);
    const std::size_t before = Received("input-reliable").size();
    surface.forceActiveFocus();
    Key(QEvent::KeyPress, Qt::Key_A, 38);
    Key(QEvent::KeyRelease, Qt::Key_A, 38);
    QTest::mouseClick(&*window, Qt::LeftButton, {}, At(surface, 0.5, 0.5));
    ASSERT_TRUE(ReliableReaches(before + 1));
    EXPECT_EQ(Summary("input-reliable", before), std::vector<QString>{u"guide-click"_qs});
}

TEST_F(ScreenViewInputTest, AnnotatingDrawsOnTheCustomersScreenInsteadOfClickingAndEscEndsIt)
{
    Open();
    ScreenSurface& surface = First();
    QQuickItem* toggle = Named("AnnotateToggle");
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(WaitUntil([&] { return toggle->isVisible() && toggle->width() > 0; }, Limit));
    QTest::mouseClick(&*window, Qt::LeftButton, {},
                      toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return view->Annotating(); }, Limit));
    EXPECT_TRUE(Named("AnnotationBar")->isVisible());
    EXPECT_EQ(view->Controller().StatusText(), Tarnivex::Localization::AnnotationTexts::Started());

    const std::size_t before = Received("input-reliable").size();
    QTest::mousePress(&*window, Qt::LeftButton, {}, At(surface, 0.2, 0.2));
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(&*window, At(surface, 0.2 + 0.05 * i, 0.2 + 0.03 * i));
    QTest::mouseRelease(&*window, Qt::LeftButton, {}, At(surface, 0.7, 0.5));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto s = Summary("input-reliable", before);
            return !s.empty() && s.back().startsWith(u"annot-end");
        },
        Limit));
    const auto drawn = Summary("input-reliable", before);
    // The stroke in red, nothing else: no button reached the remote computer.
    EXPECT_EQ(drawn.front(), u"annot-begin red"_qs);
    EXPECT_TRUE(std::all_of(drawn.begin() + 1, drawn.end() - 1, [](const QString& t) {
        return t.startsWith(u"annot-points");
    })) << drawn.size();
    ASSERT_EQ(view->Annotations()->Board().Strokes().size(), 1u);
    EXPECT_EQ(view->Annotations()->Board().Strokes().front()->Points().size(), 11u);

    // Esc on the screen ends the mode; the drawings leave the customer's screen.
    const std::size_t drawnCount = Received("input-reliable").size();
    Key(QEvent::KeyPress, Qt::Key_Escape, 9);
    ASSERT_TRUE(WaitUntil([&] { return !view->Annotating(); }, Limit));
    ASSERT_TRUE(ReliableReaches(drawnCount + 1));
    EXPECT_EQ(Summary("input-reliable", drawnCount), std::vector<QString>{u"annot-clear"_qs});
    EXPECT_FALSE(Named("AnnotationBar")->isVisible());
    EXPECT_FALSE(toggle->property("checked").toBool());

    // A new screen list forgets the drawings here without a word to the agent, which has lost them.
    view->setAnnotating(true);
    ASSERT_TRUE(view->Annotating());
    QTest::mousePress(&*window, Qt::LeftButton, {}, At(surface, 0.4, 0.4));
    QTest::mouseRelease(&*window, Qt::LeftButton, {}, At(surface, 0.4, 0.4));
    ASSERT_EQ(view->Annotations()->Board().Strokes().size(), 1u);
    ASSERT_TRUE(ReliableReaches(drawnCount + 3));
    ASSERT_TRUE(agent->Send(link, QStringLiteral("screen-feedback"),
                            R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":640,"h":360,"p":1},)"
                            R"({"i":1,"x":640,"y":0,"w":480,"h":270,"p":0}],"annot":1})"));
    ASSERT_TRUE(WaitUntil([&] { return view->Annotations()->Board().Strokes().empty(); }, Limit));
    EXPECT_TRUE(view->Annotating());

    // An agent that no longer takes annotations ends the mode and hides the toggle.
    ASSERT_TRUE(agent->Send(link, QStringLiteral("screen-feedback"),
                            R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":640,"h":360,"p":1},)"
                            R"({"i":1,"x":640,"y":0,"w":480,"h":270,"p":0}],"annot":0})"));
    ASSERT_TRUE(WaitUntil([&] { return !view->Annotating(); }, Limit));
    EXPECT_FALSE(view->AnnotationsAvailable());
    EXPECT_FALSE(toggle->isVisible());
    // The board was already forgotten: nothing more to clear at the agent.
    EXPECT_EQ(Summary("input-reliable", drawnCount + 1),
              (std::vector<QString>{u"annot-begin red"_qs, u"annot-end"_qs}));
}

TEST_F(ScreenViewInputTest, TheAnnotationBarsButtonsChooseUndoClearAndStopWithoutDrawingUnderThem)
{
    Open();
    ScreenSurface& surface = First();
    view->setAnnotating(true);
    ASSERT_TRUE(view->Annotating());
    QQuickItem* bar = Named("AnnotationBar");
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible() && bar->width() > 0; }, Limit));
    ASSERT_EQ(bar->property("annotations").value<QObject*>(), view->Annotations());
    const auto click = [&](const char* name) {
        QQuickItem* button = Named(name);
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(&*window, Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    };
    const auto stroke = [&](double x) {
        QTest::mousePress(&*window, Qt::LeftButton, {}, At(surface, x, 0.2));
        QTest::mouseMove(&*window, At(surface, x + 0.1, 0.3));
        QTest::mouseRelease(&*window, Qt::LeftButton, {}, At(surface, x + 0.1, 0.3));
    };
    // The layer over the picture shows the cross while annotating.
    const auto layers = view->Annotations()->Views();
    ASSERT_FALSE(layers.empty());
    EXPECT_EQ(layers.front()->cursor().shape(), Qt::CrossCursor);

    // Undo and Clear with nothing drawn are disabled, and a click on them draws nothing either.
    const std::size_t before = Received("input-reliable").size();
    click("UndoButton");
    click("ClearButton");
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->Annotations()->Board().Strokes().empty());

    // The tool and colour chosen on the bar draw the next stroke.
    click("ArrowTool");
    click("BlueColor");
    ASSERT_TRUE(WaitUntil([&] { return view->Annotations()->Color() == 3; }, Limit));
    EXPECT_EQ(view->Annotations()->Tool(), 1);
    EXPECT_TRUE(Named("ArrowTool")->property("checked").toBool());
    EXPECT_FALSE(Named("PenTool")->property("checked").toBool());
    // Every stroke's messages have reached the agent once its end has.
    const auto ended = [&](std::size_t strokes) {
        return WaitUntil(
            [&] {
                const auto sent = Summary("input-reliable", before);
                return std::size_t(std::count_if(sent.begin(), sent.end(), [](const QString& t) {
                           return t == u"annot-end";
                       })) == strokes;
            },
            Limit);
    };
    stroke(0.2);
    stroke(0.5);
    ASSERT_EQ(view->Annotations()->Board().Strokes().size(), 2u);
    ASSERT_TRUE(ended(2));
    const auto begun = Received("input-reliable")[before];
    EXPECT_EQ(begun.value(u"t").toString(), u"annot-begin"_qs);
    EXPECT_EQ(begun.value(u"tool").toString(), u"arrow"_qs);
    EXPECT_EQ(begun.value(u"c").toString(), u"blue"_qs);

    // Undo takes the last stroke back, Clear the rest: one message each, no stroke of their own.
    std::size_t sent = Received("input-reliable").size();
    click("UndoButton");
    ASSERT_TRUE(ReliableReaches(sent + 1));
    EXPECT_EQ(Summary("input-reliable", sent), std::vector<QString>{u"annot-undo"_qs});
    EXPECT_EQ(view->Annotations()->Board().Strokes().size(), 1u);
    sent = Received("input-reliable").size();
    click("ClearButton");
    ASSERT_TRUE(ReliableReaches(sent + 1));
    EXPECT_EQ(Summary("input-reliable", sent), std::vector<QString>{u"annot-clear"_qs});
    EXPECT_TRUE(view->Annotations()->Board().Strokes().empty());

    // Stop ends the mode: the bar goes, the toggle is off and the cursor is the screen's again.
    stroke(0.3);
    ASSERT_TRUE(ended(3));
    sent = Received("input-reliable").size();
    click("StopButton");
    ASSERT_TRUE(WaitUntil([&] { return !view->Annotating(); }, Limit));
    ASSERT_TRUE(ReliableReaches(sent + 1));
    EXPECT_EQ(Summary("input-reliable", sent), std::vector<QString>{u"annot-clear"_qs});
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(Named("AnnotateToggle")->property("checked").toBool());
    EXPECT_NE(layers.front()->cursor().shape(), Qt::CrossCursor);
}

TEST_F(ScreenViewInputTest, ADetachedScreenTakesKeysAndLetsThemGoWhenItsWindowIsLeft)
{
    Open();
    view->pick(1);
    view->detachSelected();
    ASSERT_TRUE(WaitUntil([&] { return view->DetachedWindows().contains(1); }, Limit));
    Tarnivex::Views::DetachedScreenWindow* detached = view->DetachedWindows().at(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(detached));
    detached->requestActivate();
    ASSERT_TRUE(WaitUntil([&] { return detached->isActive() && detached->Surface().HasImage(); }, Limit));
    detached->Surface().forceActiveFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 56, 0, 0);
    QGuiApplication::sendEvent(detached, &press);
    ASSERT_TRUE(ReliableReaches(1));

    // The technician goes back to the main window with B held: it goes up at the agent.
    window->requestActivate();
    ASSERT_TRUE(WaitUntil([&] { return !detached->isActive(); }, Limit));
    ASSERT_TRUE(ReliableReaches(2));
    EXPECT_EQ(Summary("input-reliable"), (std::vector<QString>{u"keydown KeyB"_qs, u"keyup KeyB"_qs}));
    EXPECT_TRUE(view->Input().HeldKeys().empty());
}

TEST_F(ScreenViewInputTest, CtrlAltEndLetsGoOfTheHeldKeysThenAsksForTheSecureAttentionSequence)
{
    int asked = 0;
    Open([&](Tarnivex::Views::ScreenViewRequest& members) {
        members.SecureAttention = [&]() -> QCoro::Task<QString> {
            ++asked;
            co_return QString();
        };
    });
    First().forceActiveFocus();
    Key(QEvent::KeyPress, Qt::Key_Control, 37, Qt::ControlModifier);
    Key(QEvent::KeyPress, Qt::Key_Alt, 64, Qt::ControlModifier | Qt::AltModifier);
    Key(QEvent::KeyPress, Qt::Key_End, 115, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return asked == 1; }, Limit));
    ASSERT_TRUE(ReliableReaches(4));
    EXPECT_EQ(Summary("input-reliable"),
              (std::vector<QString>{u"keydown ControlLeft"_qs, u"keydown AltLeft"_qs, u"keyup AltLeft"_qs,
                                    u"keyup ControlLeft"_qs}))
        << "End itself never reaches the remote computer";

    // A hidden view (another tab selected) leaves the shortcut alone.
    view->SetShown(false);
    Key(QEvent::KeyPress, Qt::Key_End, 115, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
}

TEST_F(ScreenViewInputTest, TheScreenshotComposesTheScreensAtTheirPlacesWithABlackCorner)
{
    Open();
    Kestova::Testing::TestFolder folder;
    auto dialog = std::make_shared<FolderSaveDialog>(folder.path());
    view->SetCaptureSaveDialog(dialog);

    // Both screens: the second, 480 x 270, is left of the first, 640 x 360.
    view->pick(2);
    ASSERT_TRUE(WaitUntil([&] { return view->Area().Surfaces().size() == 2 && Pictured(); }, Limit));
    ASSERT_TRUE(WaitUntil([&] { return view->CaptureAvailable(); }, Limit));
    view->saveCapture();
    ASSERT_TRUE(
        WaitUntil([&] { return view->Controller().StatusText().startsWith(u"Screenshot saved: "); }, Limit))
        << view->Controller().StatusText().toStdString();
    ASSERT_EQ(dialog->asked.size(), 1u);
    const CaptureSaveQuestion& question = dialog->asked.front();
    EXPECT_TRUE(question.SuggestedName.startsWith(u"Screenshot PC01 20"_qs))
        << question.SuggestedName.toStdString();
    EXPECT_TRUE(question.SuggestedName.endsWith(u".png"_qs));
    EXPECT_EQ(question.DefaultExtension, u"png"_qs);
    EXPECT_EQ(question.Pattern, u"*.png"_qs);
    EXPECT_EQ(view->Controller().StatusText(), u"Screenshot saved: "_qs + question.SuggestedName);

    QImage saved(folder.path() + u'/' + question.SuggestedName, "PNG");
    ASSERT_EQ(saved.size(), QSize(1120, 360));
    const auto near = [&](QPoint at, QRgb expected) { return Near(saved.pixelColor(at), expected); };
    EXPECT_TRUE(near({240, 135}, 0xff00ff00)) << "the second screen at the left edge";
    EXPECT_TRUE(near({800, 180}, 0xffff0000)) << "the first screen right of it";
    EXPECT_EQ(saved.pixelColor(240, 330), QColor(0, 0, 0, 255)) << "the corner under the smaller screen";
    EXPECT_EQ(saved.pixelColor(479, 359), QColor(0, 0, 0, 255));

    // Saved again over the same name: replaced. Copy puts the same picture on the clipboard.
    QFile(folder.path() + u'/' + question.SuggestedName).resize(10);
    view->saveCapture();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return dialog->asked.size() == 2 &&
                   QImage(folder.path() + u'/' + dialog->asked.back().SuggestedName).size() ==
                       QSize(1120, 360);
        },
        Limit));
    view->copyCapture();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return view->Controller().StatusText() == Tarnivex::Localization::ScreenTexts::CaptureCopied();
        },
        Limit));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1120, 360));

    // A file that cannot be written: said so, nothing thrown.
    auto blocked = std::make_shared<FolderSaveDialog>(folder.path() + u"/absent/deeper"_qs);
    view->SetCaptureSaveDialog(blocked);
    view->saveCapture();
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Controller().StatusText().startsWith(u"Screenshot not saved: "); }, Limit));
}

TEST_F(ScreenViewInputTest, TheRealSaveDialogAsksForAFileInItsFolderUnderTheSuggestedName)
{
    Open();
    Kestova::Testing::TestFolder folder;
    Tarnivex::Views::QmlCaptureSaveDialog dialog(engine);
    CaptureSaveQuestion question;
    question.Title = u"Save the screenshot"_qs;
    question.SuggestedName = u"Screenshot PC01 2026-02-03 14-05-09.png"_qs;
    question.DefaultExtension = u"png"_qs;
    question.FileTypeName = u"PNG image"_qs;
    question.Pattern = u"*.png"_qs;
    question.StartFolder = folder.path();
    auto asked = dialog.AskAsync(&*window, question);

    // The dialog's own file name box holds the suggested name, over the given folder.
    QQuickItem* name = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            name = FindItem(window->contentItem(), "fileNameTextField");
            return name && name->isVisible();
        },
        Limit));
    EXPECT_EQ(name->property("text").toString(), question.SuggestedName);
    QObject* impl = name;
    while (impl && !impl->inherits("QQuickFileDialogImpl"))
        impl = impl->parent();
    ASSERT_TRUE(impl);
    EXPECT_EQ(impl->property("currentFolder").toUrl(), QUrl::fromLocalFile(folder.path()));
    // A save dialog: its button says so.
    EXPECT_TRUE(ShowingText(window->contentItem(), Tarnivex::Localization::ScreenTexts::SaveButton()));

    // Cancelled: no file, and the dialog goes.
    Key(QEvent::KeyPress, Qt::Key_Escape, 9);
    EXPECT_EQ(Kestova::Testing::Await(std::move(asked)), std::nullopt);
    EXPECT_TRUE(WaitUntil([&] { return !FindItem(window->contentItem(), "fileNameTextField"); }, Limit));
}

TEST_F(ScreenViewInputTest, ASaveDialogThatCannotOpenIsANoticeAndAPictureBeyondTheCapIsSaid)
{
    Open();
    view->SetCaptureSaveDialog(std::make_shared<BrokenSaveDialog>());
    ASSERT_TRUE(WaitUntil([&] { return view->CaptureAvailable(); }, Limit));
    view->saveCapture();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return view->Controller().StatusText() ==
                   Tarnivex::Localization::ScreenTexts::CaptureNotSaved(u"No dialog."_qs);
        },
        Limit))
        << view->Controller().StatusText().toStdString();

    // Two screens placed far apart: no canvas spans them, and the notice says why.
    view->pick(2);
    ASSERT_TRUE(WaitUntil([&] { return view->Area().Surfaces().size() == 2 && Pictured(); }, Limit));
    ASSERT_TRUE(agent->Send(link, QStringLiteral("screen-feedback"),
                            R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":640,"h":360,"p":1},)"
                            R"({"i":1,"x":90000,"y":90000,"w":480,"h":270,"p":0}],"annot":1})"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto surfaces = view->Area().Surfaces();
            // So far apart, the pictures are drawn too small to see, but they are there.
            return surfaces.size() == 2 &&
                   std::all_of(surfaces.begin(), surfaces.end(),
                               [](const ScreenSurface* s) { return s->HasImage(); }) &&
                   !view->CaptureScreens();
        },
        Limit));
    view->copyCapture();
    EXPECT_EQ(view->Controller().StatusText(), Tarnivex::Localization::ScreenTexts::CaptureTooLarge());
}

TEST_F(ScreenViewInputTest, WithoutAPictureThereIsNothingToCapture)
{
    ScreenViewerView view(engine, Members());
    QQuickWindow window;
    view.setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(view.CaptureAvailable());
    EXPECT_FALSE(view.CaptureScreens());
    view.saveCapture();
    EXPECT_EQ(view.Controller().StatusText(), Tarnivex::Localization::ScreenTexts::NoImageToCapture());
    view.copyCapture();
    EXPECT_EQ(view.Controller().StatusText(), Tarnivex::Localization::ScreenTexts::NoImageToCapture());
}
