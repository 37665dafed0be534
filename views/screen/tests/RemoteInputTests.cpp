// The technician's input as agent messages, on a surface outside any window with a recording link and a
// hand-driven clock: the key table, the pacing of pointer motion by time and by the motion buffer, buttons
// inside and outside the picture, the wheel in 120ths, keys held and released, combinations and text.
#include "views/screen/KeyCodeTable.h"
#include "views/screen/RemoteInput.h"
#include "views/screen/ScreenSurface.h"

#include "BlankFrame.h"
#include "ManualTimeSource.h"

#include "core/Errors.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

// Messages print as text in failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << text.toStdString();
}

using Kestova::Testing::ManualTimeSource;
using Tarnivex::Views::IInputLink;
using Tarnivex::Views::KeyCodeTable;
using Tarnivex::Views::RemoteInput;
using Tarnivex::Views::ScreenSurface;
using namespace std::chrono_literals;

namespace {

// What left, as "<channel>:<message>" ("r" reliable, "m" motion); buttons as the session writes them.
class RecordingLink final : public IInputLink {
public:
    bool HasPeer() const override { return true; }
    bool SendReliable(const QString& message) override
    {
        sent.push_back(QStringLiteral("r:") + message);
        return true;
    }
    bool SendMotion(const QString& message) override
    {
        if (refuseMotion)
            return false;
        sent.push_back(QStringLiteral("m:") + message);
        return true;
    }
    int MotionBuffered() const override { return buffered; }
    void SendButton(std::int32_t screen, std::int32_t button, bool pressed, double x, double y) override
    {
        sent.push_back(QStringLiteral("button %1 %2 %3 %4 %5")
                           .arg(screen)
                           .arg(button)
                           .arg(pressed ? u"down" : u"up")
                           .arg(x)
                           .arg(y));
    }
    void HideGuide() override { sent.push_back(QStringLiteral("guide-hide")); }

    std::vector<QString> Take() { return std::exchange(sent, {}); }

    std::vector<QString> sent;
    int buffered = 0;
    bool refuseMotion = false;
};

class RemoteInputTest : public ::testing::Test {
protected:
    RemoteInputTest()
    {
        // A 200 x 100 picture in a 200 x 200 surface: letterboxed, drawn from y 50 to 150.
        surface.setSize(QSizeF(200, 200));
        surface.Present(Kestova::Testing::Views::BlankFrame(200, 100));
        input.Attach(&surface);
    }

    void Send(QEvent& event) { QCoreApplication::sendEvent(&surface, &event); }
    void Move(QPointF at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        if (buttons == Qt::NoButton) {
            QHoverEvent hover(QEvent::HoverMove, at, at, at);
            Send(hover);
        } else {
            QMouseEvent mouse(QEvent::MouseMove, at, at, Qt::NoButton, buttons, Qt::NoModifier);
            Send(mouse);
        }
    }
    bool Button(QEvent::Type type, QPointF at, Qt::MouseButton button)
    {
        QMouseEvent mouse(type, at, at, button, type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                          Qt::NoModifier);
        Send(mouse);
        return mouse.isAccepted();
    }
    // A key by its X11 keycode, as xcb reports it.
    bool Key(QEvent::Type type, quint32 keycode, bool repeat = false)
    {
        QKeyEvent key(type, Qt::Key_unknown, Qt::NoModifier, keycode, 0, 0, QString(), repeat);
        key.setAccepted(false);
        Send(key);
        return key.isAccepted();
    }

    ManualTimeSource time;
    RecordingLink link;
    bool control = true;
    bool guide = false;
    bool session = true;
    ScreenSurface surface{1};
    RemoteInput input{[this]() -> IInputLink* { return session ? &link : nullptr; },
                      [this] { return control; }, [this] { return guide; }, time};
};

} // namespace

TEST(KeyCodeTable, NamesKeysByTheirPlaceOnTheKeyboard)
{
    const std::vector<std::pair<std::uint32_t, const char*>> cases{
        {38, "KeyA"},         {52, "KeyZ"},          {10, "Digit1"},         {19, "Digit0"},
        {9, "Escape"},        {23, "Tab"},           {36, "Enter"},          {65, "Space"},
        {37, "ControlLeft"},  {105, "ControlRight"}, {50, "ShiftLeft"},      {62, "ShiftRight"},
        {64, "AltLeft"},      {108, "AltRight"},     {133, "MetaLeft"},      {134, "MetaRight"},
        {113, "ArrowLeft"},   {114, "ArrowRight"},   {111, "ArrowUp"},       {116, "ArrowDown"},
        {110, "Home"},        {115, "End"},          {118, "Insert"},        {119, "Delete"},
        {67, "F1"},           {96, "F12"},           {79, "Numpad7"},        {90, "Numpad0"},
        {104, "NumpadEnter"}, {106, "NumpadDivide"}, {63, "NumpadMultiply"}, {94, "IntlBackslash"},
        {49, "Backquote"},    {135, "ContextMenu"},  {107, "PrintScreen"},   {127, "Pause"},
    };
    for (const auto& [keycode, code] : cases)
        EXPECT_EQ(KeyCodeTable::FromX11(keycode), QString::fromLatin1(code)) << keycode;
    // Keycodes that name no key of the list: below the evdev offset, unused, and beyond the table.
    for (const std::uint32_t keycode : {0u, 7u, 8u, 92u, 255u, 100000u})
        EXPECT_FALSE(KeyCodeTable::FromX11(keycode)) << keycode;
}

TEST_F(RemoteInputTest, MovesArePacedAtEightMillisecondsAndTheNewestWaitingOneWins)
{
    Move({0, 50});
    EXPECT_EQ(link.Take(), std::vector<QString>{u"m:{\"v\":1,\"t\":\"move\",\"x\":0,\"y\":0,\"s\":1}"_qs});
    time.Advance(3ms);
    Move({100, 100});
    // Waits for the timer; a third move before its tick replaces the second.
    EXPECT_TRUE(link.Take().empty());
    time.Advance(1ms);
    Move({200, 150});
    time.Advance(6ms);
    EXPECT_TRUE(link.Take().empty());
    // The timer's first tick, 8 ms after the second move.
    time.Advance(1ms);
    EXPECT_EQ(link.Take(), std::vector<QString>{u"m:{\"v\":1,\"t\":\"move\",\"x\":1,\"y\":1,\"s\":1}"_qs});
    // Nothing waits: the timer has stopped.
    time.Advance(100ms);
    EXPECT_TRUE(link.Take().empty());
    EXPECT_EQ(time.PendingTimers(), 0u);
}

TEST_F(RemoteInputTest, MovesWaitWhileTheMotionChannelHoldsBytesThenOnlyTheLatestGoes)
{
    link.buffered = 100;
    Move({20, 60});
    time.Advance(8ms);
    Move({40, 70});
    time.Advance(8ms);
    Move({60, 80});
    time.Advance(40ms);
    EXPECT_TRUE(link.Take().empty());
    link.buffered = 0;
    time.Advance(8ms);
    EXPECT_EQ(link.Take(),
              std::vector<QString>{u"m:{\"v\":1,\"t\":\"move\",\"x\":0.3,\"y\":0.3,\"s\":1}"_qs});
    // A refused send keeps the position for the next tick.
    link.refuseMotion = true;
    time.Advance(8ms);
    Move({100, 100});
    time.Advance(8ms);
    link.refuseMotion = false;
    time.Advance(8ms);
    EXPECT_EQ(link.Take(),
              std::vector<QString>{u"m:{\"v\":1,\"t\":\"move\",\"x\":0.5,\"y\":0.5,\"s\":1}"_qs});
}

TEST_F(RemoteInputTest, ButtonsGoWhereTheyWereMadeAndADragKeepsSendingTheEdge)
{
    // The letterbox above the picture: nothing, and the press is not taken.
    EXPECT_FALSE(Button(QEvent::MouseButtonPress, {100, 20}, Qt::LeftButton));
    EXPECT_TRUE(link.Take().empty());

    EXPECT_TRUE(Button(QEvent::MouseButtonPress, {50, 100}, Qt::LeftButton));
    Move({100, 10}, Qt::LeftButton);
    EXPECT_TRUE(Button(QEvent::MouseButtonRelease, {100, 10}, Qt::LeftButton));
    EXPECT_EQ(link.Take(), (std::vector<QString>{
                               u"button 1 0 down 0.25 0.5"_qs,
                               u"m:{\"v\":1,\"t\":\"move\",\"x\":0.5,\"y\":0,\"s\":1}"_qs,
                               u"button 1 0 up 0.5 0"_qs,
                           }));
    // A double click is two presses and two releases, never a third press.
    Button(QEvent::MouseButtonPress, {50, 100}, Qt::LeftButton);
    Button(QEvent::MouseButtonRelease, {50, 100}, Qt::LeftButton);
    Button(QEvent::MouseButtonPress, {50, 100}, Qt::LeftButton);
    EXPECT_TRUE(Button(QEvent::MouseButtonDblClick, {50, 100}, Qt::LeftButton));
    Button(QEvent::MouseButtonRelease, {50, 100}, Qt::LeftButton);
    EXPECT_EQ(link.Take(),
              (std::vector<QString>{u"button 1 0 down 0.25 0.5"_qs, u"button 1 0 up 0.25 0.5"_qs,
                                    u"button 1 0 down 0.25 0.5"_qs, u"button 1 0 up 0.25 0.5"_qs}));

    // A release of a button this view did not press is left alone; an extra button is no button.
    Button(QEvent::MouseButtonRelease, {50, 100}, Qt::RightButton);
    EXPECT_FALSE(Button(QEvent::MouseButtonPress, {50, 100}, Qt::BackButton));
    EXPECT_TRUE(link.Take().empty());

    // Pressed in control, released after control went off: still released.
    Button(QEvent::MouseButtonPress, {150, 75}, Qt::RightButton);
    control = false;
    Button(QEvent::MouseButtonRelease, {150, 75}, Qt::RightButton);
    EXPECT_EQ(link.Take(),
              (std::vector<QString>{u"button 1 2 down 0.75 0.25"_qs, u"button 1 2 up 0.75 0.25"_qs}));
}

TEST_F(RemoteInputTest, TheGuidePointerFollowsWithoutControlAndALeftClickRipples)
{
    control = false;
    guide = true;
    Move({100, 100});
    time.Advance(10ms);
    Move({150, 100});
    time.Advance(30ms);
    // A waiting guide position is dropped by the click.
    Move({10, 100});
    EXPECT_FALSE(Button(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton));
    EXPECT_TRUE(Button(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton));
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(100, 100));
    Send(leave);
    EXPECT_EQ(link.Take(), (std::vector<QString>{
                               u"m:{\"v\":1,\"t\":\"guide\",\"x\":0.5,\"y\":0.5,\"s\":1}"_qs,
                               u"m:{\"v\":1,\"t\":\"guide\",\"x\":0.75,\"y\":0.5,\"s\":1}"_qs,
                               u"r:{\"v\":1,\"t\":\"guide-click\",\"x\":0.5,\"y\":0.5,\"s\":1}"_qs,
                               u"guide-hide"_qs,
                           }));
    EXPECT_TRUE(input.PressedButtons().empty());
}

TEST_F(RemoteInputTest, TheWheelCountsHundredTwentiethsOfANotch)
{
    EXPECT_EQ(RemoteInput::WheelDelta(-1.5), -180);
    EXPECT_EQ(RemoteInput::WheelDelta(0.004), 0);
    EXPECT_EQ(RemoteInput::WheelDelta(1.0 / 240), 0); // half of one: to even
    EXPECT_EQ(RemoteInput::WheelDelta(3.0 / 240), 2); // one and a half: to even
    EXPECT_EQ(RemoteInput::WheelDelta(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(RemoteInput::WheelDelta(-1e12), std::numeric_limits<std::int32_t>::min());

    QWheelEvent wheel({100, 100}, {100, 100}, {}, {0, -240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    Send(wheel);
    // In the letterbox the wheel is not the remote computer's.
    QWheelEvent outside({100, 10}, {100, 10}, {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                        false);
    Send(outside);
    EXPECT_EQ(link.Take(), std::vector<QString>{u"r:{\"v\":1,\"t\":\"wheel\",\"d\":-240}"_qs});
}

TEST_F(RemoteInputTest, HeldKeysGoUpOnceAndAllOfThemOnRelease)
{
    EXPECT_TRUE(Key(QEvent::KeyPress, 38));
    // X11 repeats a held key as release and press pairs.
    EXPECT_TRUE(Key(QEvent::KeyRelease, 38, true));
    EXPECT_TRUE(Key(QEvent::KeyPress, 38, true));
    EXPECT_TRUE(Key(QEvent::KeyRelease, 38));
    EXPECT_EQ(link.Take(), (std::vector<QString>{
                               u"r:{\"v\":1,\"t\":\"keydown\",\"c\":\"KeyA\"}"_qs,
                               u"r:{\"v\":1,\"t\":\"keydown\",\"c\":\"KeyA\"}"_qs,
                               u"r:{\"v\":1,\"t\":\"keyup\",\"c\":\"KeyA\"}"_qs,
                           }));

    // A key without a name sends nothing and is left to others.
    EXPECT_FALSE(Key(QEvent::KeyPress, 0));
    EXPECT_FALSE(Key(QEvent::KeyPress, 255));
    EXPECT_TRUE(link.Take().empty());

    Key(QEvent::KeyPress, 37);
    Key(QEvent::KeyPress, 50);
    Button(QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton);
    QFocusEvent focusOut(QEvent::FocusOut);
    Send(focusOut);
    // Released after the focus left: no second "keyup".
    EXPECT_FALSE(Key(QEvent::KeyRelease, 37));
    const std::vector<QString> sent = link.Take();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3], u"r:{\"v\":1,\"t\":\"keyup\",\"c\":\"ControlLeft\"}"_qs);
    EXPECT_EQ(sent[4], u"r:{\"v\":1,\"t\":\"keyup\",\"c\":\"ShiftLeft\"}"_qs);
    EXPECT_EQ(sent[5], u"button 1 1 up 0.5 0.5"_qs);
    EXPECT_TRUE(input.HeldKeys().empty());

    // Out of control keys go down nowhere.
    control = false;
    EXPECT_FALSE(Key(QEvent::KeyPress, 38));
    EXPECT_TRUE(link.Take().empty());
}

TEST_F(RemoteInputTest, CombinationsGoDownInOrderAndUpInReverseAndTextHasItsLimits)
{
    input.SendCombo({u"ControlLeft"_qs, u"ShiftLeft"_qs, u"Escape"_qs});
    EXPECT_EQ(link.Take(), (std::vector<QString>{
                               u"r:{\"v\":1,\"t\":\"keydown\",\"c\":\"ControlLeft\"}"_qs,
                               u"r:{\"v\":1,\"t\":\"keydown\",\"c\":\"ShiftLeft\"}"_qs,
                               u"r:{\"v\":1,\"t\":\"keydown\",\"c\":\"Escape\"}"_qs,
                               u"r:{\"v\":1,\"t\":\"keyup\",\"c\":\"Escape\"}"_qs,
                               u"r:{\"v\":1,\"t\":\"keyup\",\"c\":\"ShiftLeft\"}"_qs,
                               u"r:{\"v\":1,\"t\":\"keyup\",\"c\":\"ControlLeft\"}"_qs,
                           }));
    EXPECT_TRUE(input.HeldKeys().empty());

    EXPECT_TRUE(input.SendText(QString(2000, u'x')));
    EXPECT_EQ(link.Take().size(), 1u);
    EXPECT_FALSE(input.SendText(QString(2001, u'x')));
    EXPECT_FALSE(input.SendText(QString()));
    control = false;
    EXPECT_FALSE(input.SendText(u"abc"_qs));
    control = true;
    session = false;
    EXPECT_FALSE(input.SendText(u"abc"_qs));
    input.SendCombo({u"MetaLeft"_qs});
    EXPECT_TRUE(link.Take().empty());
    EXPECT_THROW(input.Attach(nullptr), Tarnivex::Core::ArgumentError);
}
