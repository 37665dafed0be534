// The screen view on the display: a fresh view's layout, and the view in its own window against the agent
// double's plain-coloured screens: the pictures where their screens are, the screen choice by the picker,
// a screen detached into its window and back, and the window that closes only once the view has stopped.
#include "ChatStandIn.h"
#include "ScreenViewFixture.h"

#include "AwaitTask.h"
#include "Click.h"
#include "SignalWait.h"
#include "WaitUntil.h"

#include "views/screen/DetachedScreenWindow.h"
#include "views/screen/RemotePointerItem.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin is referenced by no other code, so without these imports the
// linker may drop it and the engine would not find its module.
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using Kestova::Testing::Click;
using Kestova::Testing::WaitUntil;
using Tarnivex::Views::DetachedScreenWindow;
using Tarnivex::Views::ScreenSurface;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

// Opaque colours in 0xAARRGGBB order. The agent double paints screen 0 red and screen 1 green, so
// a colour read from the display tells which screen's picture is there.
constexpr QRgb Red = 0xffff0000;
constexpr QRgb Green = 0xff00ff00;
// The bound for conditions that settle on their own time, such as a picture arriving, a popup
// opening or a window closing.
constexpr auto Limit = 60s;

// Adds item lookup, picker handling and the check for pictures to the shared fixture, which
// supplies the engine, the view's members and the agent double.
class ScreenViewTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    // Searches the whole tree under the layout by objectName, so the names used in the tests must
    // match those in the QML. The result is null when no item has the name.
    QQuickItem* Named(const ScreenViewerView& view, const char* name) const
    {
        return view.Layout()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // Chooses an entry of the screen picker by keys, as the technician does after opening it with a click.
    void PickByKeys(const ScreenViewerView& view, int entry)
    {
        // The entry is an index in the picker's list: the screens come first and "All screens"
        // last, so with two screens 2 means both. A failed ASSERT here leaves only this helper,
        // which is why callers go on to wait for the outcome of the pick themselves.
        QQuickItem* picker = Named(view, "ScreenPicker");
        auto* popup = picker->property("popup").value<QObject*>();
        ASSERT_TRUE(popup);
        // A popup still closing after an earlier pick counts as visible. It has to be gone before
        // the click, or the click would meet the old list instead of opening a new one.
        ASSERT_TRUE(WaitUntil([&] { return !popup->property("visible").toBool(); }, Limit));
        Click(picker);
        // "opened" turns true only after the opening transition, later than "visible", so the keys
        // below are sent to a list that is ready for them.
        ASSERT_TRUE(WaitUntil([&] { return popup->property("opened").toBool(); }, Limit))
            << "the list did not open";
        // The arrow keys move relative to the current entry, so at most one of the two loops runs:
        // from 0 to 2 sends Down twice, from 2 to 1 sends Up once, and an entry already current
        // sends none.
        const int from = picker->property("currentIndex").toInt();
        for (int i = from; i < entry; ++i)
            QTest::keyClick(picker->window(), Qt::Key_Down);
        for (int i = entry; i < from; ++i)
            QTest::keyClick(picker->window(), Qt::Key_Up);
        // Return takes the highlighted entry and closes the list. Waiting for it to vanish leaves
        // the picker ready for the next click.
        QTest::keyClick(picker->window(), Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return !popup->property("visible").toBool(); }, Limit));
    }
    // True once there is at least one surface and each has an image and a width. The check for
    // emptiness is needed because all_of is true for an empty range, which would end a wait before
    // the first surface exists.
    static bool Pictured(const std::vector<ScreenSurface*>& surfaces)
    {
        return !surfaces.empty() && std::all_of(surfaces.begin(), surfaces.end(), [](const ScreenSurface* s) {
            return s->HasImage() && s->width() > 0;
        });
    }
};

} // namespace

// No agent is started and the view sits in a plain window, so the checks see the state before any
// screen has been received.
TEST_F(ScreenViewTest, AFreshViewShowsItsToolbarOverBlackWithItsNamedControls)
{
    // Setting the parent item places the view in the window without giving it away: both are local
    // objects, and the window, declared later, is destroyed first and lets go of the view.
    ScreenViewerView view(engine, Members());
    QQuickWindow window;
    window.resize(1280, 800);
    view.setParentItem(window.contentItem());
    view.setSize(QSizeF(1280, 800));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    static const char* const names[] = {"Toolbar",
                                        "MenusPanel",
                                        "RestartError",
                                        "RestartCancelButton",
                                        "RestartConfirmButton",
                                        "ActionsMenuButton",
                                        "MenuInput",
                                        "KeyWindows",
                                        "KeyDesktop",
                                        "KeyRun",
                                        "KeyExplorer",
                                        "KeyAltTab",
                                        "KeyTaskManager",
                                        "SecureAttentionSeparator",
                                        "MenuSecureAttention",
                                        "KeyPasteText",
                                        "MenuWakeDisplay",
                                        "MenuComputerInfo",
                                        "MenuTransfer",
                                        "MenuLock",
                                        "MenuRestart",
                                        "MenuClose",
                                        "ViewMenuButton",
                                        "MenuScreens",
                                        "MenuDetach",
                                        "MenuRefresh",
                                        "MenuFitWindow",
                                        "MenuActualSize",
                                        "MenuResolution",
                                        "MenuQualityAutomatic",
                                        "MenuQualitySpeed",
                                        "MenuQualityQuality",
                                        "MenuBackground",
                                        "MenuFullScreen",
                                        "MenuCaptureSave",
                                        "MenuCaptureCopy",
                                        "CommunicationMenuButton",
                                        "MenuChat",
                                        "MenuMicrophone",
                                        "MenuCamera",
                                        "MenuClientCamera",
                                        "MenuAudio",
                                        "MenuVolume",
                                        "FilesButton",
                                        "LinkDot",
                                        "RetryButton",
                                        "RecordingBadge",
                                        "ClientCopyButton",
                                        "StatusText",
                                        "ScreenPicker",
                                        "DetachButton",
                                        "InputBox",
                                        "InputIcon",
                                        "AudioButton",
                                        "AudioIcon",
                                        "AudioSwitch",
                                        "VolumeIcon",
                                        "VolumeSlider",
                                        "VolumeLabel",
                                        "MicrophoneButton",
                                        "CameraButton",
                                        "ChatToggle",
                                        "FullScreenButton",
                                        "CloseButton",
                                        "ChatPanel",
                                        "Chat",
                                        "VideoHost",
                                        "ScreenScroll",
                                        "ScreenArea",
                                        "Overlay",
                                        "ClientCameraThumbnail",
                                        "ClientCameraView",
                                        "HideClientCameraButton",
                                        "FloatingBar",
                                        "FloatingTitle",
                                        "FloatingInputBox",
                                        "FloatingInputIcon",
                                        "FloatingClientCopyButton",
                                        "ExitFullScreenButton"};
    // Exactly one match is required: none means a control was lost or renamed, and two would leave
    // it open which of them a lookup by name returns. The search is for QObject, so a name need
    // not belong to a visual item.
    for (const char* name : names)
        EXPECT_EQ(view.Layout()->findChildren<QObject*>(QString::fromLatin1(name)).size(), 1) << name;

    // isVisible() also takes the parents into account, so an item counts as hidden here whether it
    // or something around it is switched off. The window must therefore be shown first, or these
    // checks would prove nothing.
    for (const char* hidden : {"ChatPanel", "ClientCameraThumbnail", "FloatingBar", "ScreenPicker",
                               "DetachButton", "RetryButton", "RecordingBadge", "ClientCopyButton"})
        EXPECT_FALSE(Named(view, hidden)->isVisible()) << hidden;
    EXPECT_TRUE(Named(view, "InputBox")->property("checked").toBool());
    EXPECT_FALSE(Named(view, "ChatToggle")->property("checked").toBool());
    EXPECT_EQ(Named(view, "LinkDot")->property("classes").toString(), QString());
    EXPECT_EQ(Named(view, "VolumeLabel")->property("text").toString(), u"100 %"_qs);

    // The toolbar in the side colour across the top, the video area black below it.
    QQuickItem* toolbar = Named(view, "Toolbar");
    EXPECT_TRUE(toolbar->isVisible());
    // The expected colour is read from the item, so the test holds under any theme. The sample 3
    // px below the top edge then shows that this colour really reaches the display.
    const QColor side = toolbar->property("color").value<QColor>();
    EXPECT_EQ(ColourAt(*toolbar, QPointF(toolbar->width() / 2, 3)), side);
    QQuickItem* video = Named(view, "VideoHost");
    EXPECT_GE(video->y(), toolbar->height());
    // Two samples, one 20 px above the bottom edge and one in the centre, so that something drawn
    // over only part of the area is more likely to be noticed.
    EXPECT_EQ(ColourAt(*video, QPointF(video->width() / 2, video->height() - 20)), QColor(Qt::black));
    EXPECT_EQ(ColourAtCentre(*video), QColor(Qt::black));
}

// The steps build on one another: screen 0 alone, both, screen 1 alone, screen 1 detached, both
// again, then the close. Each waits for the view to settle before the next one acts on it.
TEST_F(ScreenViewTest, ScreensShowWherePickedAndADetachedScreenMovesToItsWindowAndBack)
{
    // Two screens of different widths, so that their order and their relative size can both be
    // checked below.
    StartAgent(QStringLiteral("640x360,480x270"));
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    // Connected before anything can close the view, so the count at the end covers its whole life.
    QSignalSpy closed(view, &ScreenViewerView::closed);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The surfaces change with the choice of screens, so they are asked for again after each pick
    // instead of being kept.
    auto& area = view->Area();

    // Single at start: screen 0 alone, red, over the whole area; the picker lists both and "All screens".
    ASSERT_TRUE(WaitUntil([&] { return view->PickerVisible() && Pictured(area.Surfaces()); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_EQ(view->Controller().Link(), u"ok"_qs);
    EXPECT_FALSE(view->Controller().OverlayVisible());
    ASSERT_EQ(area.Surfaces().size(), 1u);
    EXPECT_EQ(area.Surfaces()[0]->Screen(), 0);
    // The colour has a wait of its own, because a surface can hold its image before the window has
    // drawn it.
    EXPECT_TRUE(WaitUntil([&] { return Near(ColourAtCentre(*area.Surfaces()[0]), Red); }, Limit));
    // Two screens and the "All screens" entry.
    EXPECT_EQ(view->PickerItems().size(), 3);
    // Detaching is offered while one of several screens is shown alone. It goes away with both
    // shown, and with an agent that has a single screen.
    EXPECT_TRUE(view->DetachVisible());

    // "All screens": the two side by side as the layout places them, each in its colour.
    PickByKeys(*view, 2);
    // The count is part of the condition because Pictured already holds for the single surface of
    // the previous choice, which would end the wait before the second one appears.
    ASSERT_TRUE(WaitUntil([&] { return area.Surfaces().size() == 2 && Pictured(area.Surfaces()); }, Limit));
    EXPECT_FALSE(view->Single());
    EXPECT_FALSE(view->DetachVisible());
    ScreenSurface* left = area.Surfaces()[0];
    ScreenSurface* right = area.Surfaces()[1];
    EXPECT_EQ(std::pair(left->Screen(), right->Screen()), std::pair(0, 1));
    // Strictly less, so a gap must remain between the two pictures.
    EXPECT_LT(left->x() + left->width(), right->x());
    // Both screens are scaled alike, so their widths keep the ratio 640 / 480 = 1.333. The
    // tolerance of 0.05 leaves room for rounding to pixels.
    EXPECT_NEAR(left->width() / right->width(), (640.0 + 6 * 0) / 480.0, 0.05);
    EXPECT_TRUE(WaitUntil(
        [&] { return Near(ColourAtCentre(*left), Red) && Near(ColourAtCentre(*right), Green); }, Limit))
        << ColourAtCentre(*left).name().toStdString() << " " << ColourAtCentre(*right).name().toStdString()
        << " " << left->x() << "," << left->y() << " " << left->width() << "x" << left->height();
    EXPECT_EQ(view->ShownScreens(), (std::vector<std::int32_t>{0, 1}));

    // The second screen picked alone and detached by the button: its picture moves to its window, and the
    // main area shows the first screen alone.
    PickByKeys(*view, 1);
    // The wait is for the view's own state, not the picker's: the detach button acts on the picked
    // screen, so clicking before the pick has arrived could detach nothing or the wrong one.
    ASSERT_TRUE(WaitUntil([&] { return view->Single() && view->PickedIndex() == 1; }, Limit))
        << view->Single() << " " << view->PickedIndex() << " "
        << Named(*view, "ScreenPicker")->property("currentIndex").toInt();
    Click(Named(*view, "DetachButton"));
    // The windows are keyed by screen number, so the second screen is found under 1.
    ASSERT_TRUE(WaitUntil([&] { return view->DetachedWindows().contains(1); }, Limit));
    // Good only while the window is in the view's map, so it is not used again once the window has
    // been closed below.
    DetachedScreenWindow* detached = view->DetachedWindows().at(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(detached));
    // Screens are numbered from 0 in the code and from 1 in what the user reads, so screen 1 is
    // "Écran 2".
    EXPECT_EQ(detached->title(), u"Poste de test — Écran 2"_qs);
    EXPECT_EQ(detached->size(), QSize(1100, 680));
    EXPECT_TRUE(WaitUntil(
        [&] { return detached->Surface().HasImage() && Near(ColourAtCentre(detached->Surface()), Green); },
        Limit));
    // The main area already had one surface before the detach, so this wait alone does not prove
    // the change; the screen number checked next does.
    ASSERT_TRUE(WaitUntil([&] { return area.Surfaces().size() == 1 && Pictured(area.Surfaces()); }, Limit));
    EXPECT_EQ(area.Surfaces()[0]->Screen(), 0);
    EXPECT_TRUE(WaitUntil([&] { return Near(ColourAtCentre(*area.Surfaces()[0]), Red); }, Limit));
    // A detached screen keeps its place in the list and is only marked, so the indexes of the
    // other entries do not shift.
    EXPECT_EQ(view->PickerItems().value(1), u"Écran 2 — detached"_qs);
    // Both are still listed although the main area shows screen 0 alone: a screen in its own
    // window counts as shown.
    EXPECT_EQ(view->ShownScreens(), (std::vector<std::int32_t>{0, 1}));

    // Closing the detached window brings the screen back to the view's choice.
    detached->close();
    // The window leaves the map only when the view has taken the screen back, and the label
    // without its mark depends on that.
    ASSERT_TRUE(WaitUntil([&] { return view->DetachedWindows().empty(); }, Limit));
    EXPECT_EQ(view->PickerItems().value(1), u"Écran 2"_qs);
    // Two surfaces after this pick show that the returned screen has its place in the main area
    // again.
    PickByKeys(*view, 2);
    ASSERT_TRUE(WaitUntil([&] { return area.Surfaces().size() == 2 && Pictured(area.Surfaces()); }, Limit));

    // A user's close waits for the view's one stop, then the window closes by itself.
    window.close();
    // close() has returned and the window is still there: the close was held back and the stop has
    // already begun, without the event loop having run in between.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(view->IsStopping());
    window.close(); // a second close joins the same stop
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
    // One signal for two close requests, since both were served by the same stop.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(window.ViewClosed());
    // The fixture keeps only weak references, so all of them expired means that nothing still
    // holds a viewer after the stop.
    EXPECT_TRUE(std::all_of(viewers.begin(), viewers.end(), [](const auto& v) { return v.expired(); }));
}

TEST_F(ScreenViewTest, TheChatSessionsStateShowsOnItsButtonsAndTheChatToggleOpensThePanel)
{
    auto chat = std::make_shared<Kestova::Testing::Views::ChatStandIn>();
    auto members = Members();
    // The chat must be in the members before the view is built from them.
    members.Chat = chat;
    ScreenViewerView view(engine, members);
    QQuickWindow window;
    window.resize(1280, 800);
    view.setParentItem(window.contentItem());
    view.setSize(QSizeF(1280, 800));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QQuickItem* microphone = Named(view, "MicrophoneButton");
    QQuickItem* badge = Named(view, "ChatUnreadBadge");
    EXPECT_FALSE(microphone->property("checked").toBool());
    EXPECT_FALSE(badge->isVisible());
    chat->Set("isMicrophoneOn", true);
    chat->Set("unread", 3);
    // Read without a wait: the button and the badge follow the chat's properties through bindings,
    // which are updated within Set.
    EXPECT_TRUE(microphone->property("checked").toBool());
    EXPECT_TRUE(badge->isVisible());

    // The command alone changes the microphone: a click runs it and the button keeps the chat's state.
    Click(microphone);
    ASSERT_TRUE(WaitUntil([&] { return chat->microphoneToggles == 1; }, Limit));
    // A button that toggled itself on a click would be off by now. It stays on because the chat
    // still reports the microphone as on, and goes off below only when the chat says so.
    EXPECT_TRUE(microphone->property("checked").toBool());
    chat->Set("isMicrophoneOn", false);
    EXPECT_FALSE(microphone->property("checked").toBool());

    QQuickItem* panel = Named(view, "ChatPanel");
    QQuickItem* video = Named(view, "VideoHost");
    Click(Named(view, "ChatToggle"));
    ASSERT_TRUE(WaitUntil([&] { return panel->isVisible(); }, Limit));
    // The panel takes its 380 px from the video area: of 1280, 900 are left for the picture. That
    // width is waited for because the layout is recomputed after the panel appears.
    EXPECT_EQ(panel->width(), 380);
    EXPECT_TRUE(WaitUntil([&] { return video->width() == view.width() - 380; }, Limit));
}

TEST_F(ScreenViewTest, TheRemotePointerShowsOverItsScreenAndGivesWayToTheLocalOneWhileItMoves)
{
    StartAgent(QStringLiteral("640x360"));
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto& area = view->Area();
    ASSERT_TRUE(WaitUntil([&] { return Pictured(area.Surfaces()); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_FALSE(view->PickerVisible()); // one screen: no picker, no detach button
    EXPECT_FALSE(view->DetachVisible());
    // Can be kept for the whole test, unlike in the test with two screens, because the choice of
    // screens never changes here.
    ScreenSurface* surface = area.Surfaces()[0];
    const auto& pointer = surface->Pointer();

    // The agent's 16 x 16 shape at its positions, inside the picture.
    ASSERT_TRUE(WaitUntil([&] { return pointer.isVisible(); }, Limit))
        << "no remote pointer: shape " << view->Shape().has_value() << ", position "
        << (view->PointerOf(0) ? view->PointerOf(0)->ToString().toStdString() : std::string("none"))
        << ", over " << surface->PointerOver();
    EXPECT_EQ(pointer.size(), QSizeF(16, 16));
    // There is a picture at this point, so the rectangle has a value.
    const QRectF picture = *surface->DisplayRect();
    // The position is the shape's corner, not the point it marks, so at an edge it may lie outside
    // the picture by up to the shape's size. Hence the margin of 16 on each side.
    EXPECT_TRUE(picture.adjusted(-16, -16, 16, 16).contains(pointer.position()));

    // While the technician moves the mouse over the screen the picture of the pointer hides and the
    // local cursor takes the remote shape; it comes back once the mouse rests.
    const QPoint over = surface->mapToScene(QPointF(surface->width() / 3, surface->height() / 3)).toPoint();
    // Two moves, the second 2 px further, so that the pointer moves within the surface after
    // having entered it.
    QTest::mouseMove(&window, over);
    QTest::mouseMove(&window, over + QPoint(2, 2));
    // Both conditions belong in one wait: the remote pointer is hidden only while the mouse moves,
    // so a later separate check could find it shown again.
    ASSERT_TRUE(WaitUntil([&] { return surface->PointerOver() && !pointer.isVisible(); }, Limit));
    // Qt reports this shape for a cursor made from an image, here the remote one.
    EXPECT_EQ(surface->cursor().shape(), Qt::BitmapCursor);
    // No mouse event is sent in between, so it is the passing of time that brings the pointer
    // back.
    EXPECT_TRUE(WaitUntil([&] { return pointer.isVisible(); }, Limit));

    // Without keyboard and mouse, the local cursor stays the default one.
    Click(Named(*view, "InputBox"));
    // The cursor depends on this state, so it must have changed before the mouse returns to the
    // picture.
    ASSERT_TRUE(WaitUntil([&] { return !view->InputOn(); }, Limit));
    // The click took the mouse to the toolbar, so it has to be brought back over the surface for
    // its cursor to matter.
    QTest::mouseMove(&window, over + QPoint(4, 4));
    // With input off the mouse controls nothing remotely, so the remote pointer stays in sight
    // next to the local cursor.
    EXPECT_TRUE(WaitUntil(
        [&] { return surface->cursor().shape() != Qt::BitmapCursor && pointer.isVisible(); }, Limit));

    window.close();
    // The window is a local object and its close only begins the stop, so the test waits for the
    // end before the window is destroyed.
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}
