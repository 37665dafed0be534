/*
 * Runs the drawing mode over the attached screen surfaces. The strokes of all surfaces go into one
 * board, whose change event repaints the layers and emits boardChanged. BeginStroke starts the
 * timer that flushes the board, and EndStroke stops it before ending the stroke, which is why undo
 * and clear call EndStroke first. Keys come through an event filter on each surface and count only
 * while the mode is active; Esc just emits stopRequested and leaves switching off to the receiver.
 */
#include "views/screen/ScreenAnnotations.h"

#include "views/screen/AnnotationView.h"
#include "views/screen/ScreenSurface.h"

#include "core/Errors.h"

#include <QKeyEvent>

#include <algorithm>
#include <limits>

namespace Tarnivex::Views {

using Contracts::Screen::AnnotationColor;
using Contracts::Screen::AnnotationTool;

namespace {

// Clamps instead of wrapping: 3000000000 becomes 2147483647.
std::int32_t Saturated(qint64 value)
{
    return std::int32_t(std::clamp<qint64>(value, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

} // namespace

ScreenAnnotations::ScreenAnnotations(Sender send, ScreenLookup screens, LevelGetter level, QObject* parent)
    : QObject(parent), board_(std::move(send)), screens_(std::move(screens)), level_(std::move(level))
{
    if (!screens_)
        throw Core::ArgumentError("screens");
    if (!level_)
        throw Core::ArgumentError("level");
    flush_.setInterval(FlushInterval);
    flush_.setTimerType(Qt::PreciseTimer);
    connect(&flush_, &QTimer::timeout, this, [this] { board_.Flush(); });
    changed_ = board_.Changed.Subscribe([this] {
        Redraw();
        Q_EMIT boardChanged();
    });
}

ScreenAnnotations::~ScreenAnnotations() = default;

void ScreenAnnotations::Attach(ScreenSurface* surface)
{
    if (!surface)
        throw Core::ArgumentError("surface");
    auto* view = new AnnotationView(*this, *surface);
    surface->InsertLayer(view);
    // SetActive reaches only the layers known when the mode changes, so a surface attached while
    // drawing is on gets the state here.
    view->SetActive(active_);
    // The list holds QPointers, so a layer destroyed since the last call is null by now and is
    // dropped.
    views_.erase(std::remove(views_.begin(), views_.end(), nullptr), views_.end());
    views_.emplace_back(view);
    surface->installEventFilter(this);
}

void ScreenAnnotations::SetActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (!active) {
        EndStroke();
        board_.Clear();
    }
    for (const auto& view : views_)
        if (view)
            view->SetActive(active);
    Q_EMIT activeChanged();
}

bool ScreenAnnotations::HandleKey(const QKeyEvent& event)
{
    if (!active_)
        return false;
    if (event.key() == Qt::Key_Escape) {
        Q_EMIT stopRequested();
        return true;
    }
    // The keypad flag is ignored, but any other extra modifier counts: Ctrl+Shift+Z is not taken.
    const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_Z && modifiers == Qt::ControlModifier) {
        EndStroke();
        board_.Undo();
        return true;
    }
    return false;
}

bool ScreenAnnotations::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!active_ || !qobject_cast<ScreenSurface*>(watched))
            return false;
        // The override only claims the key; the press carries it out.
        if (event->type() == QEvent::ShortcutOverride) {
            const bool ours =
                key->key() == Qt::Key_Escape ||
                (key->key() == Qt::Key_Z && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
            // An accepted override makes Qt deliver the key as an ordinary KeyPress instead of
            // triggering a shortcut bound to it.
            key->setAccepted(ours);
            return ours;
        }
        if (HandleKey(*key)) {
            key->accept();
            return true;
        }
    }
    return false;
}

std::optional<QSize> ScreenAnnotations::SizeOf(const ScreenSurface& surface) const
{
    if (const auto info = screens_(surface.Screen()))
        return QSize(info->Width, info->Height);
    return surface.ImageSize();
}

bool ScreenAnnotations::BeginStroke(const ScreenSurface& surface, double x, double y)
{
    const auto size = SizeOf(surface);
    if (!size)
        return false;
    // The flush timer starts only after the board has taken the stroke, so a refused one leaves no
    // timer running.
    if (!board_.Begin(surface.Screen(), Saturated(size->width()), Saturated(size->height()), x, y)) {
        Q_EMIT limitReached();
        return false;
    }
    flush_.start();
    return true;
}

void ScreenAnnotations::EndStroke()
{
    flush_.stop();
    board_.End();
}

void ScreenAnnotations::Redraw()
{
    for (const auto& view : views_)
        if (view)
            view->update();
}

void ScreenAnnotations::chooseTool(int tool)
{
    // Checked before the cast, since the number comes from QML and may match no tool.
    if (tool < 0 || tool > 2)
        return;
    board_.Tool = AnnotationTool(tool);
    Q_EMIT boardChanged();
    Q_EMIT commandDone();
}

void ScreenAnnotations::chooseColor(int color)
{
    if (color < 0 || color > 3)
        return;
    board_.Color = AnnotationColor(color);
    Q_EMIT boardChanged();
    Q_EMIT commandDone();
}

void ScreenAnnotations::undo()
{
    EndStroke();
    board_.Undo();
    Q_EMIT boardChanged();
    Q_EMIT commandDone();
}

void ScreenAnnotations::clear()
{
    EndStroke();
    board_.Clear();
    Q_EMIT boardChanged();
    Q_EMIT commandDone();
}

void ScreenAnnotations::stop()
{
    Q_EMIT stopRequested();
}

} // namespace Tarnivex::Views
