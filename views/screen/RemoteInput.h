#pragma once

#include "core/TimeSource.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QKeyEvent;

namespace Tarnivex::Session {
class ScreenViewer;
}

namespace Tarnivex::Views {

class ScreenSurface;

// Where the technician's input leaves for the remote computer: the session's two input channels. The view's
// link speaks for its current session (RemoteInputLink below); tests may give their own.
class IInputLink {
public:
    virtual ~IInputLink() = default;
    // The session has a peer whose channels can take a message.
    virtual bool HasPeer() const = 0;
    // "input-reliable": everything that must arrive. False when the peer refused the message.
    virtual bool SendReliable(const QString& message) = 0;
    // "input-motion": positions that a newer one replaces.
    virtual bool SendMotion(const QString& message) = 0;
    // Bytes still queued on "input-motion".
    virtual int MotionBuffered() const = 0;
    // "move" to the button's own position, then "down" or "up".
    virtual void SendButton(std::int32_t screen, std::int32_t button, bool pressed, double x, double y) = 0;
    // "guide-hide".
    virtual void HideGuide() = 0;
};

// IInputLink over a screen session (none set: no peer, nothing sent).
class RemoteInputLink final : public IInputLink {
public:
    void SetViewer(Session::ScreenViewer* viewer) { viewer_ = viewer; }
    bool HasPeer() const override;
    bool SendReliable(const QString& message) override;
    bool SendMotion(const QString& message) override;
    int MotionBuffered() const override;
    void SendButton(std::int32_t screen, std::int32_t button, bool pressed, double x, double y) override;
    void HideGuide() override;

private:
    Session::ScreenViewer* viewer_ = nullptr;
};

// The technician's pointer, buttons, wheel, keys and pasted text over the screen surfaces of one view, as
// agent input messages. In control ("Keyboard and mouse" on) they drive the remote computer; with control
// off and the agent's "guide" capability the pointer shows as a guide pointer there and a left click makes a
// ripple. Pointer motion is paced (one "move" per 8 ms, one "guide" per 30 ms, none while "input-motion"
// still holds bytes: the newest position waits and replaces older ones). The keys and buttons sent down are
// remembered so that ReleaseAll can let them go (focus lost, window deactivated, view hidden or stopped).
// Input reaches the surfaces through an event filter and only events not yet handled by a layer above
// (the annotation layer takes them while drawing). UI thread only.
class RemoteInput : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds MoveInterval{8};
    static constexpr std::chrono::milliseconds GuideInterval{30};
    static constexpr qsizetype MaxTextLength = 2000;

    // The link of the current session (null without one), the control predicate (control toggle on and
    // not annotating) and the guide predicate (none: never guiding).
    using LinkGetter = std::function<IInputLink*()>;
    using Predicate = std::function<bool()>;
    RemoteInput(LinkGetter link, Predicate control, Predicate guide = {},
                Core::TimeSource& time = Core::TimeSource::System(), QObject* parent = nullptr);
    ~RemoteInput() override;

    // Takes the surface's pointer, wheel, key and focus events. A missing surface is an argument error.
    void Attach(ScreenSurface* surface);
    // "keyup" for every held key and a release for every pressed button, then forgets both.
    void ReleaseAll();
    // Drops a waiting guide position and hides the guide pointer when one is shown.
    void HideGuide();
    // "keydown" for each code in order, then "keyup" for each in reverse; the held keys stay as they are.
    void SendCombo(const QStringList& codes);
    // "text" while in control, with a session and 1 to 2000 characters; whether it was sent.
    bool SendText(const QString& text);

    // The remote name of a key event's physical key (by its X11 keycode); none for a key without one.
    static std::optional<QString> CodeOf(const QKeyEvent& event);
    // The wheel's movement in 120ths of a notch: notches × 120, halves to even, within int32.
    static std::int32_t WheelDelta(double notches);

    // When the technician last moved the pointer over a surface (TimeSource units; 0 never).
    std::int64_t LastLocalMove() const { return lastLocalMove_; }
    const std::set<QString>& HeldKeys() const { return heldKeys_; }
    const std::set<std::int32_t>& PressedButtons() const { return pressedButtons_; }

Q_SIGNALS:
    // Every pointer move over an attached surface.
    void localPointerMoved();
    // A "move" left on "input-motion" (for latency and rate figures).
    void moveSent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Position {
        double X = 0;
        double Y = 0;
        std::int32_t Screen = 0;
    };
    // A timer that ticks every interval until stopped, on the time source's one-shot timers.
    class Ticker {
    public:
        Ticker(Core::TimeSource& time, std::chrono::milliseconds interval, std::function<void()> tick);
        void Start();
        void Stop() { live_.reset(); }
        bool Running() const { return live_ != nullptr; }

    private:
        Core::TimeSource& time_;
        std::chrono::milliseconds interval_;
        std::function<void()> tick_;
        std::unique_ptr<Core::TimerHandle> live_;
        // The handle that just fired: a handle is not destroyed from inside its own callback.
        std::unique_ptr<Core::TimerHandle> spent_;
    };

    bool Enabled(const ScreenSurface& surface) const;
    bool Guiding(const ScreenSurface& surface) const;
    bool OnPointerMove(ScreenSurface& surface, QPointF at, bool captured);
    bool OnPress(ScreenSurface& surface, QPointF at, Qt::MouseButton button);
    bool OnRelease(ScreenSurface& surface, QPointF at, Qt::MouseButton button);
    bool OnWheel(ScreenSurface& surface, QPointF at, QPoint angleDelta);
    bool OnKey(ScreenSurface& surface, QKeyEvent& event, bool down);
    void FlushMove();
    void FlushGuide();
    std::int64_t Now() const { return time_.GetTimestamp(); }
    std::int64_t Units(std::chrono::milliseconds span) const;
    static std::int32_t ButtonOf(Qt::MouseButton button);

    LinkGetter link_;
    Predicate control_;
    Predicate guide_;
    Core::TimeSource& time_;
    Ticker moveTimer_;
    Ticker guideTimer_;
    std::set<std::int32_t> pressedButtons_;
    std::set<QString> heldKeys_;
    std::int64_t lastGuideSent_ = 0;
    std::int64_t lastMoveSent_ = 0;
    std::int64_t lastLocalMove_ = 0;
    bool guideShown_ = false;
    std::optional<Position> pendingGuide_;
    std::optional<Position> pendingMove_;
    Position lastPosition_;
    QPointF lastHover_{-1, -1};
    // The surface that holds the pointer after a control press, until the release.
    ScreenSurface* captured_ = nullptr;
};

} // namespace Tarnivex::Views
