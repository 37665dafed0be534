/*
 * Turns the Qt events of attached surfaces into messages for the current input link. eventFilter
 * hands them to handlers, which act as control or as guide, never both at once. Pointer positions
 * wait in a pending slot and leave at a limited rate on the motion channel, the newest replacing
 * the older; keys and the wheel use the reliable channel, and buttons go through the viewer.
 * heldKeys_ and pressedButtons_ remember what was sent as down, so that ReleaseAll can let it go
 * when the focus is lost.
 */
#include "views/screen/RemoteInput.h"

#include "views/screen/KeyCodeTable.h"
#include "views/screen/ScreenSurface.h"

#include "core/Errors.h"
#include "protocols/InputProtocol.h"
#include "session/ScreenViewer.h"
#include "session/TechnicianKeys.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace Tarnivex::Views {

using Contracts::Screen::GuideProtocol;
using Contracts::Screen::InputProtocol;

bool RemoteInputLink::HasPeer() const
{
    return viewer_ && viewer_->Peer() != nullptr;
}

// False when there is no viewer, no peer or the peer's Send fails. The peer is fetched afresh on
// each call and held in a local, so the test and the use concern the same one.
bool RemoteInputLink::SendReliable(const QString& message)
{
    const auto peer = viewer_ ? viewer_->Peer() : nullptr;
    return peer && peer->Send(peer->ReliableInputChannel(), message);
}

// The flush methods rely on this result: on false they keep the position and try again later.
bool RemoteInputLink::SendMotion(const QString& message)
{
    const auto peer = viewer_ ? viewer_->Peer() : nullptr;
    return peer && peer->Send(peer->MotionInputChannel(), message);
}

// Zero also stands for no peer, which is why the flush methods ask HasPeer first.
int RemoteInputLink::MotionBuffered() const
{
    const auto peer = viewer_ ? viewer_->Peer() : nullptr;
    return peer ? peer->MotionBuffered() : 0;
}

void RemoteInputLink::SendButton(std::int32_t screen, std::int32_t button, bool pressed, double x, double y)
{
    if (viewer_)
        viewer_->SendButton(screen, button, pressed, x, y);
}

void RemoteInputLink::HideGuide()
{
    if (viewer_)
        viewer_->HideGuide();
}

RemoteInput::Ticker::Ticker(Core::TimeSource& time, std::chrono::milliseconds interval,
                            std::function<void()> tick)
    : time_(time), interval_(interval), tick_(std::move(tick))
{
}

void RemoteInput::Ticker::Start()
{
    // A wait already running is left alone, so a stream of moves cannot keep pushing the tick
    // back.
    if (live_)
        return;
    live_ = time_.StartTimer(interval_, [this] {
        // Emptying live_ before the tick lets the tick call Start again. Parking the timer in
        // spent_ keeps it from being destroyed inside its own callback.
        spent_ = std::move(live_);
        tick_();
    });
}

// A missing guide predicate becomes one that says no, so it can be called without a test; link and
// control have no such default and are required.
RemoteInput::RemoteInput(LinkGetter link, Predicate control, Predicate guide, Core::TimeSource& time,
                         QObject* parent)
    : QObject(parent), link_(std::move(link)), control_(std::move(control)),
      guide_(guide ? std::move(guide) : Predicate([] { return false; })), time_(time),
      moveTimer_(time, MoveInterval, [this] { FlushMove(); }),
      guideTimer_(time, GuideInterval, [this] { FlushGuide(); })
{
    if (!link_)
        throw Core::ArgumentError("link");
    if (!control_)
        throw Core::ArgumentError("control");
}

RemoteInput::~RemoteInput() = default;

void RemoteInput::Attach(ScreenSurface* surface)
{
    if (!surface)
        throw Core::ArgumentError("surface");
    // A Qt Quick item accepts no mouse buttons by default and would get no presses.
    surface->setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton | Qt::RightButton);
    surface->installEventFilter(this);
    // captured_ is a plain pointer and must not outlive its surface.
    connect(surface, &QObject::destroyed, this, [this, surface] {
        if (captured_ == surface)
            captured_ = nullptr;
    });
}

std::int64_t RemoteInput::Units(std::chrono::milliseconds span) const
{
    // Brings an interval into the units of Now(), so the two can be compared.
    return time_.ToTimestampUnits(std::chrono::duration_cast<Core::Ticks>(span));
}

bool RemoteInput::Enabled(const ScreenSurface& surface) const
{
    return control_() && link_() && surface.HasImage();
}

bool RemoteInput::Guiding(const ScreenSurface& surface) const
{
    // Control comes first: while it is on, guiding is off even if the guide predicate allows it.
    return !control_() && guide_() && link_() && surface.HasImage();
}

// Numbers the supported buttons 0 to 2; -1 marks the others, which the handlers reject with a test
// for a negative number.
std::int32_t RemoteInput::ButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 0;
    case Qt::MiddleButton:
        return 1;
    case Qt::RightButton:
        return 2;
    default:
        return -1;
    }
}

std::int32_t RemoteInput::WheelDelta(double notches)
{
    // 1.5 notches give 180. NaN needs its own test because it fails both range comparisons, and
    // the limits come before the cast because converting an out-of-range double to an integer is
    // undefined.
    const double d = std::nearbyint(notches * 120.0);
    if (std::isnan(d))
        return 0;
    if (d >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (d <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(d);
}

std::optional<QString> RemoteInput::CodeOf(const QKeyEvent& event)
{
    if (event.nativeScanCode() == 0)
        return std::nullopt;
    return KeyCodeTable::FromX11(event.nativeScanCode());
}

bool RemoteInput::eventFilter(QObject* watched, QEvent* event)
{
    auto* surface = qobject_cast<ScreenSurface*>(watched);
    if (!surface)
        return false;
    switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter: {
        // Qt Quick repeats the hover after frames that change the scene under a still mouse: only a real
        // move counts. The surface's own hover handling (its pointer display) runs too.
        auto* hover = static_cast<QHoverEvent*>(event);
        if (event->type() == QEvent::HoverMove && hover->scenePosition() == lastHover_)
            return false;
        lastHover_ = hover->scenePosition();
        OnPointerMove(*surface, hover->position(), false);
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        OnPointerMove(*surface, mouse->position(), captured_ == surface);
        mouse->accept();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        // Comes after the second press of a double click, which has already been sent.
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Swallowed only if the press was sent or the guide is shown; otherwise the event is left
        // to the surface.
        const bool ours = pressedButtons_.contains(ButtonOf(mouse->button())) || guideShown_;
        mouse->setAccepted(ours);
        return ours;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool taken = OnPress(*surface, mouse->position(), mouse->button());
        // Accepted presses make the surface the pointer's grabber until the release.
        mouse->setAccepted(taken);
        return taken;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        OnRelease(*surface, mouse->position(), mouse->button());
        // The capture lasts until the last button is up: with left and right held, releasing left
        // keeps it.
        if (mouse->buttons() == Qt::NoButton && captured_ == surface)
            captured_ = nullptr;
        mouse->accept();
        return true;
    }
    case QEvent::UngrabMouse:
        // The grab can end without a release; the buttons stay recorded for a later release or
        // ReleaseAll.
        if (captured_ == surface)
            captured_ = nullptr;
        return false;
    case QEvent::HoverLeave:
        HideGuide();
        return false;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const bool taken = OnWheel(*surface, wheel->position(), wheel->angleDelta());
        wheel->setAccepted(taken);
        return taken;
    }
    case QEvent::ShortcutOverride: {
        // In control every key goes to the remote computer, before the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press. A key without a
        // name stays available to the shortcuts.
        if (control_() && link_() && CodeOf(*key)) {
            key->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress:
        return OnKey(*surface, *static_cast<QKeyEvent*>(event), true);
    case QEvent::KeyRelease:
        return OnKey(*surface, *static_cast<QKeyEvent*>(event), false);
    case QEvent::FocusOut:
        // Key releases go elsewhere once the focus is lost, and held keys would stay down on the
        // remote computer.
        ReleaseAll();
        return false;
    default:
        return false;
    }
}

bool RemoteInput::OnPointerMove(ScreenSurface& surface, QPointF at, bool captured)
{
    // Noted and signalled for every pointer move, even one that sends nothing.
    lastLocalMove_ = std::max<std::int64_t>(1, Now());
    Q_EMIT localPointerMoved();
    if (Guiding(surface)) {
        const auto point = surface.Normalize(at, false);
        if (!point)
            return false;
        pendingGuide_ = Position{point->x(), point->y(), surface.Screen()};
        FlushGuide();
        return true;
    }
    if (Enabled(surface)) {
        const auto point = surface.Normalize(at, captured);
        if (!point)
            return false;
        pendingMove_ = Position{point->x(), point->y(), surface.Screen()};
        // ReleaseAll has no event to take a position from and uses this one.
        lastPosition_ = *pendingMove_;
        FlushMove();
        return true;
    }
    return false;
}

void RemoteInput::FlushMove()
{
    IInputLink* link = link_();
    if (pendingMove_ && link) {
        const std::int64_t now = Now();
        // Zero means nothing sent yet. For an interval of 100 units and a last send at 1000, a
        // move at 1060 waits for the timer and one at 1100 goes at once. The timer calls back
        // here, so the final position of a quick movement is not lost.
        if (lastMoveSent_ != 0 && now - lastMoveSent_ < Units(MoveInterval)) {
            moveTimer_.Start();
            return;
        }
        // Waiting for the channel to drain keeps outdated positions from queuing up ahead of the
        // newest.
        if (!link->HasPeer() || link->MotionBuffered() > 0) {
            moveTimer_.Start();
            return;
        }
        if (!link->SendMotion(
                InputProtocol::MoveMessage(pendingMove_->Screen, pendingMove_->X, pendingMove_->Y))) {
            moveTimer_.Start();
            return;
        }
        // At least 1, so that a clock reading of 0 is not taken for "nothing sent yet".
        lastMoveSent_ = std::max<std::int64_t>(1, now);
        pendingMove_.reset();
        Q_EMIT moveSent();
    }
    moveTimer_.Stop();
}

// Works like FlushMove with its own slot, clock and timer, so guiding and control do not delay
// each other. A successful send also sets guideShown_, which tells HideGuide that there is
// something to hide.
void RemoteInput::FlushGuide()
{
    IInputLink* link = link_();
    if (pendingGuide_ && link) {
        const std::int64_t now = Now();
        if (lastGuideSent_ != 0 && now - lastGuideSent_ < Units(GuideInterval)) {
            guideTimer_.Start();
            return;
        }
        if (!link->HasPeer() || link->MotionBuffered() > 0) {
            guideTimer_.Start();
            return;
        }
        if (!link->SendMotion(GuideProtocol::Positioned("guide", pendingGuide_->Screen, pendingGuide_->X,
                                                        pendingGuide_->Y))) {
            guideTimer_.Start();
            return;
        }
        lastGuideSent_ = std::max<std::int64_t>(1, now);
        pendingGuide_.reset();
        guideShown_ = true;
    }
    guideTimer_.Stop();
}

bool RemoteInput::OnPress(ScreenSurface& surface, QPointF at, Qt::MouseButton button)
{
    // Taken before the checks, so even a press that sends nothing gives the surface the keyboard.
    surface.forceActiveFocus(Qt::MouseFocusReason);
    const std::int32_t number = ButtonOf(button);
    if (Guiding(surface)) {
        if (number != 0)
            return false;
        const auto point = surface.Normalize(at, false);
        if (!point)
            return false;
        // The click carries its own position; an older one still waiting would otherwise follow
        // it. A timer still running finds nothing and stops.
        pendingGuide_.reset();
        guideShown_ = true;
        if (IInputLink* link = link_())
            link->SendReliable(
                GuideProtocol::Positioned("guide-click", surface.Screen(), point->x(), point->y()));
        return true;
    }
    if (number < 0 || !Enabled(surface))
        return false;
    const auto point = surface.Normalize(at, false);
    if (!point)
        return false;
    // The press carries its position too, so a waiting move is dropped rather than sent after it.
    pendingMove_.reset();
    lastPosition_ = Position{point->x(), point->y(), surface.Screen()};
    captured_ = &surface;
    link_()->SendButton(surface.Screen(), number, true, point->x(), point->y());
    // Recorded only for presses that were sent; OnRelease ignores buttons not in this set.
    pressedButtons_.insert(number);
    return true;
}

bool RemoteInput::OnRelease(ScreenSurface& surface, QPointF at, Qt::MouseButton button)
{
    const std::int32_t number = ButtonOf(button);
    IInputLink* link = link_();
    // The erase comes last, so without a link the button stays recorded. Control is not asked for:
    // a button pressed under control is released even if control has ended since.
    if (number < 0 || !link || pressedButtons_.erase(number) == 0)
        return false;
    const auto point = surface.Normalize(at, true);
    if (!point)
        return false;
    lastPosition_ = Position{point->x(), point->y(), surface.Screen()};
    link->SendButton(surface.Screen(), number, false, point->x(), point->y());
    return true;
}

bool RemoteInput::OnWheel(ScreenSurface& surface, QPointF at, QPoint angleDelta)
{
    // A wheel turned only sideways is not the remote computer's.
    if (!Enabled(surface) || !surface.Normalize(at, false) || (angleDelta.y() == 0 && angleDelta.x() != 0))
        return false;
    // Qt counts the wheel in eighths of a degree, 120 to the notch of 15 degrees.
    const std::int32_t d = WheelDelta(double(angleDelta.y()) / 120.0);
    // An angle of 120 is one notch and sends 120; a fine wheel's 30 sends 30. When both directions
    // turn, only the vertical part is sent.
    link_()->SendReliable(InputProtocol::WheelMessage(d));
    return true;
}

bool RemoteInput::OnKey(ScreenSurface& surface, QKeyEvent& event, bool down)
{
    const auto physical = CodeOf(event);
    IInputLink* link = link_();
    if (!physical || !link)
        return false;
    // The same conversion serves press and release, so the release finds the name stored in
    // heldKeys_.
    const QString code = Session::TechnicianKeys::ForRemote(*physical, false);
    if (down) {
        // Only presses need control and a visible surface; releases pass without them, so a key
        // held when control ends can still be let go.
        if (!control_() || !surface.isVisible())
            return false;
        heldKeys_.insert(code);
        // Auto-repeated presses are sent again, while the set keeps the key once.
        link->SendReliable(InputProtocol::KeyMessage(code, true));
    } else {
        // X11 repeats a held key as release and press pairs: only the last release lets it go.
        if (event.isAutoRepeat()) {
            event.setAccepted(heldKeys_.contains(code));
            return event.isAccepted();
        }
        // A key whose press was not sent has nothing to release and is left to the window.
        if (heldKeys_.erase(code) == 0)
            return false;
        link->SendReliable(InputProtocol::KeyMessage(code, false));
    }
    event.accept();
    return true;
}

void RemoteInput::ReleaseAll()
{
    if (IInputLink* link = link_()) {
        for (const QString& code : heldKeys_)
            link->SendReliable(InputProtocol::KeyMessage(code, false));
        for (const std::int32_t button : pressedButtons_)
            link->SendButton(lastPosition_.Screen, button, false, lastPosition_.X, lastPosition_.Y);
    }
    // Cleared even without a link, so old keys and buttons are not released later on a new one.
    heldKeys_.clear();
    pressedButtons_.clear();
}

void RemoteInput::HideGuide()
{
    // The waiting position and its timer go first, or a late tick would show the guide again after
    // it was hidden.
    pendingGuide_.reset();
    guideTimer_.Stop();
    if (!guideShown_)
        return;
    guideShown_ = false;
    if (IInputLink* link = link_())
        link->HideGuide();
}

void RemoteInput::SendCombo(const QStringList& codes)
{
    IInputLink* link = link_();
    if (!link)
        return;
    // Pressed in the given order and released in reverse: ControlLeft, AltLeft, Delete go down,
    // then Delete, AltLeft, ControlLeft come up. The codes skip heldKeys_ because they are
    // released right here.
    for (const QString& code : codes)
        link->SendReliable(InputProtocol::KeyMessage(code, true));
    for (auto it = codes.crbegin(); it != codes.crend(); ++it)
        link->SendReliable(InputProtocol::KeyMessage(*it, false));
}

bool RemoteInput::SendText(const QString& text)
{
    IInputLink* link = link_();
    // Text over the limit is refused whole, not cut; the length counts UTF-16 units, so a
    // character outside the basic plane counts as two.
    if (!control_() || !link || text.isEmpty() || text.size() > MaxTextLength)
        return false;
    if (link->HasPeer())
        link->SendReliable(InputProtocol::TextMessage(text));
    // True means the text was accepted, not that it was delivered.
    return true;
}

} // namespace Tarnivex::Views
