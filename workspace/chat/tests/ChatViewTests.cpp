// The chat's views under the test display with the real chat against the server double: the window's size,
// title and reports to its chat (opened, closed, watched, activation marks it read), the message box's keys,
// the empty state; the camera view's mirror and placement by sampled pixels; and the camera picture's
// hand-over of frames to the UI thread.
#include "ChatFixture.h"

#include "EventLoop.h"
#include "SignalWait.h"
#include "ViewTestFixture.h"
#include "core/Errors.h"

#include "localization/ChatTexts.h"
#include "session/VoiceLink.h"
#include "transport/rtc/FileLinkPeer.h"
#include "views/screen/camera/CameraPicture.h"
#include "views/screen/camera/CameraView.h"
#include "workspace/chat/ChatTextItemViewModel.h"
#include "workspace/chat/ChatViewController.h"
#include "workspace/chat/ChatWindow.h"
#include "workspace/chat/ScreenViewChat.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Drives chat windows and camera views with synthetic clicks and keys, then checks both the items
// on screen and the view model behind them. ChatWindowTest opens windows on a shared chat and
// finds items by object name, while CameraViewTest hosts one CameraView in an inline QML window
// and reads its pixels back. Results that arrive through the event loop are awaited with
// WaitUntil, WaitForSignal or DrainEvents before they are checked, so the waits are part of each
// scenario's order. The last two tests open no window: one calls the placement arithmetic
// directly, the other pushes frames into a bare picture.
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

using namespace Kestova::Testing::Chat;
using Kestova::Testing::WaitForSignal;
using Kestova::Testing::WaitUntil;
using Tarnivex::Media::DecodedImage;
using Tarnivex::Media::PixelBuffer;
using Tarnivex::Views::CameraPicture;
using Tarnivex::Views::CameraView;
using Tarnivex::Workspace::ChatSessionViewModel;
using Tarnivex::Workspace::ChatTextItemViewModel;
using Tarnivex::Workspace::ChatWindow;

namespace {

// A picture whose left half is one colour and right half another (BGRA).
DecodedImage Halves(int width, int height, QRgb left, QRgb right)
{
    DecodedImage image;
    image.Width = width;
    image.Height = height;
    // Four bytes per pixel. The width is widened first, so the whole product is computed in
    // size_t; 320 by 240 gives 307200 bytes.
    image.Bgra = std::make_shared<PixelBuffer>(std::size_t(width) * height * 4);
    // A QRgb is 0xAARRGGBB, so on a little-endian machine the stored word lies in memory as blue,
    // green, red, alpha, which is the BGRA order the buffer needs.
    auto* pixels = reinterpret_cast<quint32*>(image.Bgra->Data());
    // The integer division gives the middle column of an odd width to the right half: with width
    // 5, columns 0 and 1 are left and 2 to 4 are right.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = x < width / 2 ? left : right;
    return image;
}

// Sends one press and release per character up to the terminating zero. The keys go to the window,
// which passes them to its focused item, so the caller must focus the target first.
void Type(QWindow* window, const char* text)
{
    for (; *text; ++text)
        QTest::keyClick(window, *text);
}

// Writes a screenshot only when the environment variable names a folder; otherwise it returns
// before grabbing anything, and an ordinary run leaves no files behind.
void Save(QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grabWindow().save(QDir(folder).filePath(name + u".png"_qs));
}

// The bases supply the QML engine and the chat that the tests share. Windows receive the chat as a
// plain pointer, so a test keeps its window no longer than the chat.
class ChatWindowTest : public Kestova::Testing::App::ViewTestFixture, protected ChatAgainstServer {
protected:
    // Returns a shown and exposed window that the caller owns; activate decides whether it counts
    // as watched from the start. It uses EXPECT because ASSERT cannot return from a function with
    // a result, so on a load failure the caller gets an object whose Window() is null and must
    // assert that itself.
    std::unique_ptr<ChatWindow> Open(bool activate)
    {
        auto window = std::make_unique<ChatWindow>(engine, chat.get(), activate);
        EXPECT_TRUE(window->Window());
        if (!window->Window())
            return window;
        window->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->Window(), 30'000));
        return window;
    }
    // Searches the whole object tree below the window. The result is null when the name is absent
    // or the object is not a T, so callers assert it before use.
    template <typename T = QQuickItem> T* Find(ChatWindow& window, const char* name)
    {
        return window.Window()->findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(ChatWindowTest, AWindowOpenedOnRequestCountsAsSeenAndActivationMarksTheChatRead)
{
    auto window = Open(true);
    ASSERT_TRUE(window->Window());
    QQuickWindow* w = window->Window();
    EXPECT_EQ(w->width(), 440);
    EXPECT_EQ(w->height(), 640);
    EXPECT_EQ(w->minimumWidth(), 360);
    EXPECT_EQ(w->minimumHeight(), 420);
    EXPECT_EQ(w->title(), Tarnivex::Localization::ChatTexts::DefaultTitle());
    // The title is changed after the window is up, which shows that the window follows the chat
    // and does not just read the title once.
    chat->SetTitle(u"Discussion · PC-COMPTA"_qs);
    EXPECT_EQ(w->title(), u"Discussion · PC-COMPTA"_qs);
    EXPECT_EQ(chat->VisibleViews(), 1);
    EXPECT_EQ(chat->ShownMicrophones(), 1) << "opened on request: the microphone control is seen at once";

    // Another window takes the focus; the chat's window is activated again.
    QQuickWindow other;
    // The chat's window already has the focus, so requesting activation again would change
    // nothing. A second window must take the focus first for a real activation to follow.
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 30'000));
    // Set while the other window is active, so that the count can only be cleared by the
    // activation that comes next.
    chat->SetUnread(3);
    w->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 30'000));
    EXPECT_TRUE(WaitUntil([&] { return chat->Unread() == 0; }));
    EXPECT_EQ(chat->ShownMicrophones(), 1) << "watched once";

    // Closing gives back both reports: the visible view and the microphone that was counted as
    // shown.
    w->close();
    EXPECT_EQ(chat->VisibleViews(), 0);
    EXPECT_EQ(chat->ShownMicrophones(), 0);
}

TEST_F(ChatWindowTest, AWindowThatCameUpByItselfIsSeenOnlyAtTheFirstClick)
{
    // Starting the count at 1 makes a stray MicrophoneHidden visible: if closing an unseen window
    // sent one, the count would fall to 0.
    chat->MicrophoneShown(); // a screen view of the request shows its microphone
    {
        auto window = Open(false);
        ASSERT_TRUE(window->Window());
        EXPECT_EQ(chat->VisibleViews(), 1);
        EXPECT_EQ(chat->ShownMicrophones(), 1);
        window->Window()->close();
        EXPECT_EQ(chat->VisibleViews(), 0);
        EXPECT_EQ(chat->ShownMicrophones(), 1) << "closed unseen: no MicrophoneHidden";
    }
    auto window = Open(false);
    ASSERT_TRUE(window->Window());
    // The first click turns the window into a watched one and adds its microphone to the one
    // already counted, 1 to 2. The second click and the Watch call below must not add another.
    QTest::mouseClick(window->Window(), Qt::LeftButton, {}, QPoint(200, 300));
    EXPECT_EQ(chat->ShownMicrophones(), 2);
    QTest::mouseClick(window->Window(), Qt::LeftButton, {}, QPoint(200, 300));
    EXPECT_EQ(chat->ShownMicrophones(), 2);
    window->Watch(); // the home page brings it to the front
    EXPECT_EQ(chat->ShownMicrophones(), 2);
    // Destroying the window without closing it first must withdraw its reports too, taking the
    // microphone count from 2 back to 1.
    window.reset(); // the window goes with the home page
    EXPECT_EQ(chat->VisibleViews(), 0);
    EXPECT_EQ(chat->ShownMicrophones(), 1);
}

TEST_F(ChatWindowTest, EnterSendsShiftEnterBreaksTheLineAndTheEmptyStateGoesWithTheFirstRow)
{
    chat->SetCanChat(true);
    auto window = Open(true);
    ASSERT_TRUE(window->Window());
    QQuickWindow* w = window->Window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 30'000));
    auto* empty = Find(*window, "EmptyState");
    auto* box = Find(*window, "DraftBox");
    ASSERT_TRUE(empty && box);
    EXPECT_TRUE(empty->isVisible());
    Save(w, u"chat-empty"_qs);

    // The window being active is not enough: the box itself must hold the focus, or the typed keys
    // would not reach the draft.
    box->forceActiveFocus();
    ASSERT_TRUE(WaitUntil([&] { return box->hasActiveFocus(); }));
    QTest::keyClick(w, Qt::Key_Return); // nothing to send: nothing goes in either
    EXPECT_EQ(chat->Draft(), u""_qs);
    Type(w, "Bonjour");
    QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier);
    Type(w, "la suite");
    EXPECT_EQ(chat->Draft(), u"Bonjour\nla suite"_qs);
    QTest::keyClick(w, Qt::Key_Return);
    // Sending ends asynchronously, so the wait asks for both signs of success: the sending state
    // is over and the row is in the list.
    ASSERT_TRUE(WaitForSignal(chat.get(), &ChatSessionViewModel::isSendingChanged,
                              [&] { return !chat->IsSending() && chat->Items()->Count() == 1; }));
    EXPECT_EQ(qobject_cast<ChatTextItemViewModel*>(chat->Items()->At(0))->Text(), u"Bonjour\nla suite"_qs);
    EXPECT_EQ(chat->Draft(), u""_qs);
    EXPECT_EQ(box->property("text").toString(), u""_qs);
    EXPECT_TRUE(WaitUntil([&] { return !empty->isVisible(); }));

    // A long conversation is shown from its end.
    for (int i = 0; i < 40; ++i)
        chat->Receive(Message(chat->RequestId(), u"client"_qs, u"message "_qs + QString::number(i)));
    // Forty messages are meant to overflow the view. The content height is compared as well
    // because a list that fits entirely is at its end without any scrolling, and would prove
    // nothing.
    auto* scroller = Find(*window, "Scroller");
    ASSERT_TRUE(scroller);
    EXPECT_TRUE(WaitUntil([&] {
        return scroller->property("contentHeight").toDouble() > scroller->height() &&
               scroller->property("atYEnd").toBool();
    })) << "not scrolled to the end: "
        << scroller->property("contentY").toDouble() << " " << scroller->property("contentHeight").toDouble()
        << " " << scroller->height() << " " << scroller->property("originY").toDouble();
    Save(w, u"chat-messages"_qs);
    // The box takes no more than the server does.
    chat->SetDraft(QString());
    // Sets the text directly, without 2500 key strokes. The draft follows the box and ends at 2000
    // characters, so the last 500 are cut.
    box->setProperty("text", QString(2500, u'x'));
    EXPECT_EQ(chat->Draft().size(), 2000);
}

TEST_F(ChatWindowTest, TheCustomersCameraAndMicrophoneShowInTheChatView)
{
    // A voice link over a peer that never connects: the test raises what the link would report.
    auto peer = std::make_shared<Tarnivex::Transport::FileLinkPeer>(QStringList{}, true, true, false);
    // The link's events are raised by hand below, so the chat and its view react as they would to
    // a real customer without any connection.
    auto link = std::make_shared<Tarnivex::Session::VoiceLink>(peer);
    chat->AttachVoice(link);
    auto window = Open(true);
    ASSERT_TRUE(window->Window());
    QQuickWindow* w = window->Window();
    auto* area = Find(*window, "CameraArea");
    auto* customer = Find<CameraView>(*window, "ClientCameraView");
    auto* microphone = Find(*window, "ClientMicrophoneLine");
    ASSERT_TRUE(area && customer && microphone);
    // Both indicators start hidden even though a link is attached; they depend on what the link
    // reports, not on its presence.
    EXPECT_FALSE(area->isVisible());
    EXPECT_FALSE(microphone->isVisible());
    EXPECT_EQ(chat->MicrophoneTip(), Tarnivex::Localization::ChatTexts::UnmuteMicrophone());

    link->ClientMicrophoneChanged.Raise(*link, true);
    link->ClientCameraChanged.Raise(*link, true);
    ASSERT_TRUE(
        WaitForSignal(chat.get(), &ChatSessionViewModel::hasVideoChanged, [&] { return chat->HasVideo(); }));
    // Both halves are the same green, so neither mirroring nor the exact sampling point affects
    // the result. Its green channel is 192 and its red 0, which pass the limits of 150 and 60
    // below, while a white or black ground fails them.
    link->ClientCameraImage.Raise(*link, Halves(320, 240, 0xFF00C000, 0xFF00C000));
    ASSERT_TRUE(WaitUntil([&] { return customer->DrawnFrames() > 0; }))
        << "the customer's camera is not drawn";
    EXPECT_TRUE(area->isVisible());
    EXPECT_TRUE(microphone->isVisible());
    // The grabbed image covers the whole window, so the centre of the view is converted from item
    // to scene coordinates before it is sampled.
    const QPointF middle = customer->mapToScene(QPointF(customer->width() / 2, customer->height() / 2));
    EXPECT_TRUE(WaitUntil([&] {
        const QColor c = w->grabWindow().pixelColor(middle.toPoint());
        return c.green() > 150 && c.red() < 60;
    })) << "no picture in the camera area";
    Save(w, u"chat-camera"_qs);

    // The customer turns it off: the area goes, the picture is forgotten.
    link->ClientCameraChanged.Raise(*link, false);
    ASSERT_TRUE(
        WaitForSignal(chat.get(), &ChatSessionViewModel::hasVideoChanged, [&] { return !chat->HasVideo(); }));
    EXPECT_FALSE(area->isVisible());
    EXPECT_TRUE(chat->ClientCamera()->Bitmap().isNull());
    // The link never reported the microphone off, so the detaching itself must reset that state.
    // The chat lets go first, then the link is disposed, then the peer it was built on.
    chat->DetachVoiceLink();
    EXPECT_FALSE(chat->IsClientMicrophoneOn());
    link->Dispose();
    peer->Dispose();
}

TEST_F(ChatWindowTest, TheFilesButtonOpensTheChatsFileCommanderOnceFilesCanBeExchanged)
{
    std::vector<std::pair<ChatSessionViewModel*, QWindow*>> opened;
    // The opener is static and so shared by the whole process, and this one holds a reference to
    // the local vector.
    Tarnivex::Workspace::ChatViewController::SetFilesOpener(
        [&](ChatSessionViewModel& c, QWindow* owner) { opened.emplace_back(&c, owner); });
    // Removes the opener even when an ASSERT leaves the test early. Being declared after the
    // vector, the guard is destroyed before it, so no opener is left pointing at a dead local.
    struct NoOpenerAfterwards {
        ~NoOpenerAfterwards() { Tarnivex::Workspace::ChatViewController::SetFilesOpener({}); }
    } restore;
    auto window = Open(true);
    ASSERT_TRUE(window->Window());
    auto* button = Find(*window, "FilesButton");
    ASSERT_TRUE(button);
    // The centre is worked out anew at each click, so a layout change between clicks cannot make
    // the second one miss.
    const auto click = [&] {
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window->Window(), Qt::LeftButton, {}, centre.toPoint());
    };
    click();
    EXPECT_TRUE(opened.empty()) << "no file exchange before consent and an engine";

    const auto channel = std::make_shared<PeerChannel>();
    // From here on this name hides the fixture's QML engine, so the window has to be opened before
    // this line.
    const auto engine = Tarnivex::Transport::Files::FileTransferEngine::Create(channel);
    chat->SetConsent(true);
    chat->Attach(engine);
    ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); }));
    click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, chat.get());
    EXPECT_EQ(opened[0].second, window->Window());
    // The chat is detached before the engine is disposed, so it does not keep using an engine that
    // has been shut down.
    chat->Detach(engine);
    engine->Dispose();
}

namespace {

// What a screen view reaches of the chat: the chat view and the customer's camera made inside the items it
// gives, filling them; its reports and unread state forwarded; and, once the request's chat has gone before
// the view, an idle chat that is told nothing and makes nothing.
TEST_F(ChatWindowTest, TheScreenViewsChatFillsItsItemsAndOutlivesTheChatAsAnIdleOne)
{
    Tarnivex::Workspace::ScreenViewChat screen(chat.get());
    QQuickWindow window;
    window.resize(640, 600);
    // Constructing the item with the content item as parent also makes it the QObject parent. The
    // panel and the thumbnail are declared after the window so that they are destroyed first and
    // leave its tree; otherwise the window would try to delete stack objects.
    QQuickItem panel(window.contentItem());
    panel.setSize(QSizeF(380, 560));
    QQuickItem thumbnail(window.contentItem());
    thumbnail.setSize(QSizeF(224, 168));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30'000));

    QQuickItem* view = screen.CreateChatView(engine, &panel);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->objectName(), u"ChatView"_qs);
    EXPECT_EQ(view->property("chat").value<QObject*>(), chat.get());
    EXPECT_EQ(view->size(), QSizeF(380, 560));
    // Resizing the parent after creation shows that the view stays tied to it: its width goes from
    // 380 to 300 without another call.
    panel.setWidth(300);
    EXPECT_EQ(view->width(), 300);
    auto* camera = qobject_cast<CameraView*>(screen.CreateClientCameraView(&thumbnail));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->Picture(), chat->ClientCamera());
    EXPECT_EQ(camera->StretchMode(), CameraView::Stretch::UniformToFill);
    EXPECT_EQ(camera->size(), QSizeF(224, 168));

    QSignalSpy unread(&screen, &Tarnivex::Views::ScreenChat::unreadChanged);
    // One change of the count gives one signal, and the label is capped: 12 is shown as 9+.
    chat->SetUnread(12);
    EXPECT_EQ(unread.count(), 1);
    EXPECT_TRUE(screen.HasUnread());
    EXPECT_EQ(screen.UnreadLabel(), u"9+"_qs);
    screen.ViewOpened();
    screen.ClearUnread();
    EXPECT_EQ(chat->VisibleViews(), 1);
    EXPECT_EQ(chat->Unread(), 0);
    screen.ViewClosed();
    EXPECT_EQ(chat->VisibleViews(), 0);
    ASSERT_TRUE(screen.ToggleMicrophoneCommand());
    EXPECT_FALSE(screen.ToggleMicrophoneCommand()->CanExecute()) << "no voice link yet";

    QSignalSpy commands(&screen, &Tarnivex::Views::ScreenChat::commandsChanged);
    // Destroys the chat while the screen's object still stands. The single commandsChanged tells
    // the views to fetch the commands again, which are null from now on.
    chat.reset();
    EXPECT_EQ(commands.count(), 1);
    EXPECT_FALSE(screen.ToggleMicrophoneCommand());
    EXPECT_FALSE(screen.ToggleCameraCommand());
    EXPECT_FALSE(screen.HasUnread());
    // These three calls have no result to check; what matters is that they return without reaching
    // for the destroyed chat.
    screen.ViewOpened();
    screen.ClearUnread();
    screen.ViewClosed();
    EXPECT_FALSE(screen.CreateChatView(engine, &panel));
    EXPECT_FALSE(screen.CreateClientCameraView(&thumbnail));
}

class CameraViewTest : public Kestova::Testing::App::ViewTestFixture {
protected:
    // Builds the window from inline QML and leaves it owned by root, so the returned pointer and
    // view stay valid only as long as root holds it. Returns null when the QML does not give a
    // window.
    QQuickWindow* Show(CameraPicture& picture)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarnivex.Views\n"
                          "Window { width: 200; height: 100; color: \"white\"\n"
                          "  CameraView { objectName: \"view\"; anchors.fill: parent } }",
                          QUrl());
        root.reset(component.create());
        EXPECT_TRUE(root) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window)
            return nullptr;
        view = window->findChild<CameraView*>(u"view"_qs);
        view->SetPicture(&picture);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 30'000));
        return window;
    }
    // The colour drawn at a point once the view has drawn `frames` pictures.
    QColor At(QQuickWindow* window, int frames, QPoint point)
    {
        // DrawnFrames counts over the view's life and is not reset here, so a test passes 1 for
        // its first picture and 2 after pushing the second.
        EXPECT_TRUE(WaitUntil([&] { return view->DrawnFrames() >= frames; })) << "the picture was not drawn";
        window->update();
        return window->grabWindow().pixelColor(point);
    }
    // Null until Show has run; it belongs to the window's object tree and is not deleted here.
    CameraView* view = nullptr;
};

// Compares each colour channel on its own and ignores alpha. The limit is exclusive: a red of 216
// still matches 255, with a difference of 39, but 215 does not.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

TEST_F(CameraViewTest, ThePictureIsDrawnMirroredOnDemandAndPlacedByItsStretch)
{
    CameraPicture picture;
    QQuickWindow* window = Show(picture);
    ASSERT_TRUE(window);
    // Must come before the push, since a picture that is not active drops its frames.
    picture.Activate();
    // The frame has the same size as the view, so it is drawn unscaled: x 20 falls in the red
    // half, columns 0 to 99, and x 180 in the blue one.
    picture.Push(Halves(200, 100, 0xFFFF0000, 0xFF0000FF)); // red | blue
    ASSERT_TRUE(WaitForSignal(&picture, &CameraPicture::changed, [&] { return !picture.Bitmap().isNull(); }));
    EXPECT_TRUE(Near(At(window, 1, {20, 50}), Qt::red));
    EXPECT_TRUE(Near(At(window, 1, {180, 50}), Qt::blue));

    view->SetMirror(true);
    // Mirroring changes the drawing without a new frame, so the pixel itself is polled; waiting on
    // the frame count would return at once.
    EXPECT_TRUE(WaitUntil([&] { return Near(window->grabWindow().pixelColor(20, 50), Qt::blue); }))
        << "not mirrored";
    EXPECT_TRUE(Near(window->grabWindow().pixelColor(180, 50), Qt::red));
    view->SetMirror(false);

    // A square picture in a wide view: uniform leaves black bars beside it, fill stretches it.
    picture.Push(Halves(100, 100, 0xFF00FF00, 0xFF00FF00));
    ASSERT_TRUE(
        WaitForSignal(&picture, &CameraPicture::changed, [&] { return picture.Bitmap().width() == 100; }));
    // At scale 1 the picture takes columns 50 to 149 of the 200, so x 10 lies in the left bar and
    // x 100 inside the picture.
    EXPECT_TRUE(Near(At(window, 2, {10, 50}), Qt::black)) << "no bar beside a uniform picture";
    EXPECT_TRUE(Near(At(window, 2, {100, 50}), Qt::green));
    view->SetStretch(CameraView::Stretch::Fill);
    EXPECT_TRUE(WaitUntil([&] { return Near(window->grabWindow().pixelColor(10, 50), Qt::green); }));

    // Cleared: nothing is drawn but the black ground.
    picture.Clear();
    EXPECT_TRUE(WaitUntil([&] { return Near(window->grabWindow().pixelColor(100, 50), Qt::black); }));
}

TEST(CameraViewPlacement, EachStretchPlacesThePictureAndChoosesWhatIsShown)
{
    using S = CameraView::Stretch;
    const QSizeF bounds(200, 100), picture(100, 100);
    // Target is in view coordinates, source in picture pixels. Uniform takes the smaller scale,
    // min(2, 1) = 1, and centres at (200 - 100) / 2 = 50; None gives the same only because the
    // picture is already as high as the view. UniformToFill takes scale 2, so just 100 / 2 = 50
    // rows fit, starting at (100 - 50) / 2 = 25.
    const struct {
        S stretch;
        QRectF target;
        QRectF source;
    } rows[] = {
        {S::Uniform, {50, 0, 100, 100}, {0, 0, 100, 100}},
        {S::Fill, {0, 0, 200, 100}, {0, 0, 100, 100}},
        {S::None, {50, 0, 100, 100}, {0, 0, 100, 100}},
        {S::UniformToFill, {0, 0, 200, 100}, {0, 25, 100, 50}},
    };
    for (const auto& r : rows) {
        const auto [target, source] = CameraView::Place(bounds, picture, r.stretch);
        EXPECT_EQ(target, r.target) << int(r.stretch);
        EXPECT_EQ(source, r.source) << int(r.stretch);
    }
    // A picture without a size gives an empty target, so there is nothing to draw.
    EXPECT_TRUE(CameraView::Place(bounds, QSizeF(), S::Uniform).first.isEmpty());
}

TEST(CameraPictureRules, FramesAreTakenOnlyWhileActiveAndOnlyTheNewestIsApplied)
{
    CameraPicture picture;
    QSignalSpy changed(&picture, &CameraPicture::changed);
    picture.Push(Halves(4, 2, 0xFFFF0000, 0xFFFF0000));
    Kestova::Testing::DrainEvents();
    EXPECT_TRUE(picture.Bitmap().isNull()) << "an inactive picture drops frames";
    EXPECT_EQ(changed.count(), 0);

    picture.Activate();
    picture.Push(Halves(4, 2, 0xFFFF0000, 0xFFFF0000));
    // No events run between the two pushes, so the second replaces the waiting first. One frame is
    // applied and one signal sent, not two.
    picture.Push(Halves(4, 2, 0xFF0000FF, 0xFF0000FF)); // before the UI thread ran
    Kestova::Testing::DrainEvents();
    EXPECT_EQ(picture.AppliedFrames(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(picture.Bitmap().pixel(0, 0), 0xFF0000FFu) << "the newer frame is shown";

    // A new size: a new bitmap; the old one is still whole while the views hear of it.
    const QImage before = picture.Bitmap();
    // Filled inside the signal handler, which proves that the new bitmap is already in place when
    // the views are told.
    QImage seen;
    auto connection = QObject::connect(&picture, &CameraPicture::changed, [&] { seen = picture.Bitmap(); });
    picture.Push(Halves(6, 2, 0xFF00FF00, 0xFF00FF00));
    Kestova::Testing::DrainEvents();
    // Ends the capture here, so that the later changes, such as Clear, do not overwrite what was
    // seen.
    QObject::disconnect(connection);
    EXPECT_EQ(seen.size(), QSize(6, 2));
    EXPECT_EQ(before.size(), QSize(4, 2));

    // A frame shorter than it says, or beyond the largest size, is dropped; a missing one is a fault.
    DecodedImage shortFrame = Halves(2, 2, 0, 0);
    // The frame now claims 64 by 2 pixels, 512 bytes, while its buffer holds only the 16 bytes of
    // 2 by 2. Copying it by its stated size would read past the end.
    shortFrame.Width = 64;
    picture.Push(shortFrame);
    DecodedImage huge = Halves(2, 2, 0, 0);
    huge.Width = CameraPicture::MaxWidth + 1;
    picture.Push(huge);
    Kestova::Testing::DrainEvents();
    EXPECT_EQ(picture.Bitmap().size(), QSize(6, 2));
    // This frame has no buffer at all. The error is thrown by Push itself, in the caller, unlike
    // the bad sizes above, which are dropped silently.
    EXPECT_THROW(picture.Push(DecodedImage{}), Tarnivex::Core::ArgumentError);

    // Clear does more than empty the bitmap: it also makes the picture inactive, so the frame
    // pushed next is dropped just as before the first Activate.
    picture.Clear();
    EXPECT_TRUE(picture.Bitmap().isNull());
    picture.Push(Halves(4, 2, 0xFFFF0000, 0xFFFF0000));
    Kestova::Testing::DrainEvents();
    EXPECT_TRUE(picture.Bitmap().isNull()) << "after Clear nothing shows until the camera is on again";
}
