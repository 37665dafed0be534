#pragma once

#include "protocols/ScreenLayoutProtocol.h"
#include "session/AnnotationBoard.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;

namespace Tarnivex::Views {

class AnnotationView;
class ScreenSurface;

// The annotation mode of one screen view: the drawing board mirrored to the agent, the 40 ms flush of the
// stroke being drawn, Esc (stop) and Ctrl+Z (undo), and one AnnotationView layer per screen surface. The
// annotation bar of the layout binds to it (tool, colour, strokes; its commands). UI thread only.
class ScreenAnnotations : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The annotations belong to their screen view.")
    Q_PROPERTY(bool active READ Active NOTIFY activeChanged FINAL)
    Q_PROPERTY(int tool READ Tool NOTIFY boardChanged FINAL)
    Q_PROPERTY(int color READ Color NOTIFY boardChanged FINAL)
    Q_PROPERTY(bool hasStrokes READ HasStrokes NOTIFY boardChanged FINAL)

public:
    static constexpr std::chrono::milliseconds FlushInterval{40};

    // Sends one message on the session's "input-reliable" channel (false without session or peer).
    using Sender = std::function<bool(const QString&)>;
    // The current layout's entry of a screen index, or none.
    using ScreenLookup = std::function<std::optional<Contracts::Screen::ScreenInfo>(std::int32_t)>;
    // The agent's annotation level of the current session (0 none, 1 drawn, 2 drawn and captured).
    using LevelGetter = std::function<std::int32_t()>;

    ScreenAnnotations(Sender send, ScreenLookup screens, LevelGetter level, QObject* parent = nullptr);
    ~ScreenAnnotations() override;

    // Puts an annotation layer over the surface's picture (under its pointer) and takes the surface's
    // keys. A missing surface is an argument error.
    void Attach(ScreenSurface* surface);
    bool Active() const { return active_; }
    // Turning off ends the stroke in progress and clears the drawings, here and on the remote screen.
    void SetActive(bool active);
    // Esc and Ctrl+Z while active; whether the key was taken.
    bool HandleKey(const QKeyEvent& event);
    // The surface's screen size in pixels: its layout entry's, else its picture's, else none.
    std::optional<QSize> SizeOf(const ScreenSurface& surface) const;
    bool BeginStroke(const ScreenSurface& surface, double x, double y);
    void EndStroke();
    // The agent also captures the drawings (level 2): they are drawn thicker.
    bool InCapture() const { return level_() == 2; }

    Session::AnnotationBoard& Board() { return board_; }
    const Session::AnnotationBoard& Board() const { return board_; }
    int Tool() const { return int(board_.Tool); }
    int Color() const { return int(board_.Color); }
    bool HasStrokes() const { return !board_.Strokes().empty(); }
    const std::vector<QPointer<AnnotationView>>& Views() const { return views_; }

    // The annotation bar's commands.
    Q_INVOKABLE void chooseTool(int tool);
    Q_INVOKABLE void chooseColor(int color);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void activeChanged();
    // The drawings, the tool or the colour changed.
    void boardChanged();
    // Esc or the bar's stop.
    void stopRequested();
    // A stroke could not start: the board holds its 100 strokes.
    void limitReached();
    // A bar command was carried out (the view gives the screen the focus back).
    void commandDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Redraw();

    Session::AnnotationBoard board_;
    ScreenLookup screens_;
    LevelGetter level_;
    QTimer flush_;
    bool active_ = false;
    std::vector<QPointer<AnnotationView>> views_;
    Core::Subscription changed_;
};

} // namespace Tarnivex::Views
