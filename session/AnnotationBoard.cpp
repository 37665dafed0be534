/*
 * Holds the strokes of a drawing and sends each change on as an annotation message. Begin starts a
 * stroke, Extend adds to it and queues the new points in pending_, Flush sends that queue, and End
 * flushes before it closes the stroke. current_ points into strokes_ and, when set, is the last
 * element, so code that removes that stroke must also reset current_. Points are stored as
 * fractions of the surface from 0 to 1; its pixel size serves only to measure movement.
 */
#include "session/AnnotationBoard.h"

#include <cmath>

namespace Tarnivex::Session {

using Contracts::Screen::AnnotationColor;
using Contracts::Screen::AnnotationPoint;
using Contracts::Screen::AnnotationTool;
namespace {

using Contracts::Screen::AnnotationProtocol;

// Shortest movement, in surface pixels, that counts: larger for a pen, which stores each accepted
// point, than for a shape, which only moves its end.
constexpr double PenStepPixels = 2.0;
constexpr double ShapeStepPixels = 0.5;

// Anything that is not finite becomes 0, even plus infinity; finite values are cut to the range,
// so 1.2 gives 1 and -0.3 gives 0.
double Clamp(double value)
{
    if (!std::isfinite(value) || value < 0) {
        return 0;
    }
    return value > 1 ? 1 : value;
}

} // namespace

AnnotationStroke::AnnotationStroke(std::int32_t id, std::int32_t screen, AnnotationTool tool,
                                   AnnotationColor color, AnnotationPoint first)
    : id_(id), screen_(screen), tool_(tool), color_(color)
{
    points_.push_back(first);
    // The second point is the end that MoveEnd overwrites; without it the first move would replace
    // the start.
    if (tool != AnnotationTool::Pen) {
        points_.push_back(first);
    }
}

void AnnotationStroke::Add(AnnotationPoint point)
{
    points_.push_back(point);
    ++version_;
}

void AnnotationStroke::MoveEnd(AnnotationPoint point)
{
    points_.back() = point;
    ++version_;
}

AnnotationBoard::AnnotationBoard(Sender send) : send_(std::move(send)) {}

bool AnnotationBoard::Begin(std::int32_t screen, std::int32_t surfaceWidth, std::int32_t surfaceHeight,
                            double x, double y)
{
    // Done before the count, because ending a shape without extent removes it and frees a place.
    // The earlier stroke is therefore ended even when this call returns false.
    End();
    if (strokes_.size() >= MaxStrokes) {
        return false;
    }
    surfaceWidth_ = surfaceWidth < 2 ? 1 : surfaceWidth;
    surfaceHeight_ = surfaceHeight < 2 ? 1 : surfaceHeight;
    StartStroke(screen, Tool, Color, AnnotationPoint{Clamp(x), Clamp(y)});
    RaiseChanged();
    return true;
}

void AnnotationBoard::StartStroke(std::int32_t screen, AnnotationTool tool, AnnotationColor color,
                                  AnnotationPoint point)
{
    // Ids keep rising after an undo or a clear, so a new stroke does not take the id of a removed
    // one.
    const std::int32_t id = nextId_++;
    strokes_.push_back(std::make_unique<AnnotationStroke>(id, screen, tool, color, point));
    current_ = strokes_.back().get();
    // The first point travels in the begin message, so the queue starts empty.
    pending_.clear();
    Send(AnnotationProtocol::BeginMessage(id, screen, tool, color, point.X, point.Y));
}

void AnnotationBoard::Extend(double x, double y)
{
    if (current_ == nullptr) {
        return;
    }
    const AnnotationPoint point{Clamp(x), Clamp(y)};
    const AnnotationPoint last = current_->Points().back();
    // Measured from the last stored point, so slow movement adds up until it counts. On a surface
    // 1920 wide, a step of 0.001 is 1.92 pixels: too short for a pen, enough for a shape.
    const double dx = (point.X - last.X) * surfaceWidth_;
    const double dy = (point.Y - last.Y) * surfaceHeight_;
    const double distance = std::sqrt(dx * dx + dy * dy);

    if (current_->Tool() != AnnotationTool::Pen) {
        if (distance < ShapeStepPixels) {
            return;
        }
        current_->MoveEnd(point);
        // Only the newest end matters for a shape, so it replaces the one still waiting.
        pending_.assign(1, point);
        RaiseChanged();
        return;
    }

    if (distance < PenStepPixels) {
        return;
    }
    if (current_->Points().size() >= MaxStrokePoints) {
        // A long line goes on in a new stroke from where the full one stopped.
        const std::int32_t screen = current_->Screen();
        const AnnotationTool tool = current_->Tool();
        const AnnotationColor color = current_->Color();
        // End sets current_ to null, which is why screen, tool and color are read before it.
        End();
        // With no place left the line stops here, and further calls to Extend do nothing until the
        // next Begin.
        if (strokes_.size() >= MaxStrokes) {
            return;
        }
        StartStroke(screen, tool, color, last);
    }
    current_->Add(point);
    pending_.push_back(point);
    // Sends at once when the queue is full, so that one message does not exceed the protocol's
    // number of points.
    if (pending_.size() >= AnnotationProtocol::MaxPoints) {
        Flush();
    }
    RaiseChanged();
}

void AnnotationBoard::Flush()
{
    if (current_ == nullptr || pending_.empty()) {
        return;
    }
    Send(AnnotationProtocol::PointsMessage(current_->Id(), pending_));
    pending_.clear();
}

void AnnotationBoard::End()
{
    if (current_ == nullptr) {
        return;
    }
    // Must come while current_ is still set, as Flush needs its id, and before the end message, so
    // that the last points arrive first.
    Flush();
    AnnotationStroke* ended = current_;
    current_ = nullptr;
    const auto& points = ended->Points();
    // Also true for a shape dragged back to exactly where it began. A pen stroke of one point is
    // kept as a dot.
    if (ended->Tool() != AnnotationTool::Pen && points.front() == points.back()) {
        // A shape without extent shows nothing: it leaves the board on both sides.
        const std::int32_t id = ended->Id();
        // Destroys the stroke that ended and points refer to, so the id is copied first.
        strokes_.pop_back();
        Send(AnnotationProtocol::Identified("annot-undo", id));
        RaiseChanged();
        return;
    }
    Send(AnnotationProtocol::Identified("annot-end", ended->Id()));
}

bool AnnotationBoard::Undo()
{
    if (strokes_.empty()) {
        return false;
    }
    // Points still waiting belong to the removed stroke and are dropped, not sent.
    if (strokes_.back().get() == current_) {
        current_ = nullptr;
        pending_.clear();
    }
    const std::int32_t id = strokes_.back()->Id();
    strokes_.pop_back();
    Send(AnnotationProtocol::Identified("annot-undo", id));
    RaiseChanged();
    return true;
}

// Tells whether there was anything to remove, so that Clear and Reset stay silent on an empty
// board.
bool AnnotationBoard::RemoveAll()
{
    if (strokes_.empty()) {
        return false;
    }
    strokes_.clear();
    pending_.clear();
    current_ = nullptr;
    return true;
}

void AnnotationBoard::Clear()
{
    if (!RemoveAll()) {
        return;
    }
    Send(AnnotationProtocol::ClearMessage());
    RaiseChanged();
}

void AnnotationBoard::Reset()
{
    if (RemoveAll()) {
        RaiseChanged();
    }
}

void AnnotationBoard::Send(const QString& message) const
{
    // Without a sender the board still works, but only locally.
    if (send_) {
        send_(message);
    }
}

void AnnotationBoard::RaiseChanged() const
{
    Changed.Raise();
}

} // namespace Tarnivex::Session
