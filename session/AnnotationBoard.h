#pragma once

// The technician's drawing on the remote screens: the strokes as the view draws them, mirrored to the agent
// as annotation messages while they are drawn. Used by the view's UI thread only.

#include "core/Event.h"
#include "protocols/AnnotationProtocol.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Tarnivex::Session {

class AnnotationStroke {
public:
    AnnotationStroke(std::int32_t id, std::int32_t screen, Contracts::Screen::AnnotationTool tool,
                     Contracts::Screen::AnnotationColor color, Contracts::Screen::AnnotationPoint first);

    std::int32_t Id() const { return id_; }
    std::int32_t Screen() const { return screen_; }
    Contracts::Screen::AnnotationTool Tool() const { return tool_; }
    Contracts::Screen::AnnotationColor Color() const { return color_; }
    // A pen stroke starts with its first point, an arrow or a rectangle with two equal points.
    const std::vector<Contracts::Screen::AnnotationPoint>& Points() const { return points_; }
    // Counts every point added or moved, so that a view can keep its geometry until it changes.
    std::int32_t Version() const { return version_; }

    void Add(Contracts::Screen::AnnotationPoint point);
    void MoveEnd(Contracts::Screen::AnnotationPoint point);

private:
    std::int32_t id_;
    std::int32_t screen_;
    Contracts::Screen::AnnotationTool tool_;
    Contracts::Screen::AnnotationColor color_;
    std::vector<Contracts::Screen::AnnotationPoint> points_;
    std::int32_t version_ = 0;
};

class AnnotationBoard {
public:
    static constexpr std::size_t MaxStrokes = 100;
    static constexpr std::size_t MaxStrokePoints = 2000;

    // Sends one annotation message to the agent; its answer is not used.
    using Sender = std::function<bool(const QString& message)>;

    explicit AnnotationBoard(Sender send);

    // Drawing order.
    const std::vector<std::unique_ptr<AnnotationStroke>>& Strokes() const { return strokes_; }
    // The stroke being drawn, or null.
    const AnnotationStroke* Current() const { return current_; }

    Contracts::Screen::AnnotationTool Tool = Contracts::Screen::AnnotationTool::Pen;
    Contracts::Screen::AnnotationColor Color = Contracts::Screen::AnnotationColor::Red;

    // Raised after every visible change.
    Core::Event<> Changed;

    // Ends the current stroke and starts one at (x, y) on the screen whose surface has that many pixels;
    // false when the board already holds 100 strokes.
    bool Begin(std::int32_t screen, std::int32_t surfaceWidth, std::int32_t surfaceHeight, double x,
               double y);
    void Extend(double x, double y);
    // Sends the points of the current stroke that the agent has not had yet (every 40 ms while drawing).
    void Flush();
    void End();
    bool Undo();
    void Clear();
    // Forgets the drawing without telling the agent, which has already lost it.
    void Reset();

private:
    void StartStroke(std::int32_t screen, Contracts::Screen::AnnotationTool tool,
                     Contracts::Screen::AnnotationColor color, Contracts::Screen::AnnotationPoint point);
    void Send(const QString& message) const;
    void RaiseChanged() const;
    bool RemoveAll();

    Sender send_;
    std::vector<std::unique_ptr<AnnotationStroke>> strokes_;
    AnnotationStroke* current_ = nullptr;
    std::vector<Contracts::Screen::AnnotationPoint> pending_;
    std::int32_t nextId_ = 1;
    std::int32_t surfaceWidth_ = 1;
    std::int32_t surfaceHeight_ = 1;
};

} // namespace Tarnivex::Session
