#pragma once

// The technician's drawings on the remote screen: the messages that mirror each stroke to the agent
// ("annot-begin", "annot-points", "annot-end", "annot-undo", "annot-clear") and the drawing geometry
// that the console's own annotation layer uses.

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace Tarnivex::Contracts::Screen {

enum class AnnotationTool { Pen = 0, Arrow = 1, Rect = 2 };
enum class AnnotationColor { Red = 0, Yellow = 1, Green = 2, Blue = 3 };

// A point as fractions of the remote screen's width and height.
struct AnnotationPoint {
    double X = 0;
    double Y = 0;

    bool operator==(const AnnotationPoint&) const = default;
    QString ToString() const;
};

struct AnnotationProtocol {
    static constexpr std::size_t MaxPoints = 64;

    // Core::ArgumentOutOfRangeError ("tool", "color") outside the enumerations.
    static const char* ToolName(AnnotationTool tool);
    static const char* ColorName(AnnotationColor color);

    // Stroke ids start at 1 (below: Core::ArgumentOutOfRangeError "id").
    static QString BeginMessage(std::int32_t id, std::int32_t screen, AnnotationTool tool,
                                AnnotationColor color, double x, double y);
    // 1 to 64 points (else Core::ArgumentOutOfRangeError "points.Count").
    static QString PointsMessage(std::int32_t id, std::span<const AnnotationPoint> points);
    // "annot-end" or "annot-undo", written as given.
    static QString Identified(std::string_view type, std::int32_t id);
    static QString ClearMessage();
};

struct ArrowHead {
    bool HasHead = false;
    AnnotationPoint ShaftEnd;
    AnnotationPoint Tip;
    AnnotationPoint LeftCorner;
    AnnotationPoint RightCorner;

    bool operator==(const ArrowHead&) const = default;
};

struct AnnotationGeometry {
    // Red, green, blue (Core::ArgumentOutOfRangeError "color" outside the enumeration).
    static std::array<std::uint8_t, 3> Rgb(AnnotationColor color);
    // The stroke width for a screen of that many pixels (its height): size / 240 within 3 to 14.
    static double StrokeWidth(std::int32_t size);
    // The head of an arrow from start to tip drawn with the given width; none for a line shorter than
    // 0.01 or a width that is not above 0.
    static ArrowHead Arrow(double startX, double startY, double tipX, double tipY, double width);
};

} // namespace Tarnivex::Contracts::Screen
