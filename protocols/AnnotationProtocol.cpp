/*
 * Builds the JSON text of the stroke messages and works out the colours, widths and arrow shapes
 * used to draw strokes. Each builder that takes an id checks it first, then opens the envelope,
 * appends members to one string and closes it, so the order of the calls is the order of the
 * members. The geometry part is plain arithmetic and keeps no state.
 */
#include "protocols/AnnotationProtocol.h"
#include "core/Errors.h"

#include "protocols/MessageEnvelope.h"
#include "protocols/MessageWriter.h"
#include "protocols/RecordText.h"

#include <algorithm>
#include <cmath>

namespace Tarnivex::Contracts::Screen {
namespace {

void CheckId(std::int32_t id)
{
    if (id < 1) {
        throw Core::ArgumentOutOfRangeError("id");
    }
}

} // namespace

QString AnnotationPoint::ToString() const
{
    return RecordText("AnnotationPoint").Add("X", X).Add("Y", Y).Text();
}

const char* AnnotationProtocol::ToolName(AnnotationTool tool)
{
    switch (tool) {
    case AnnotationTool::Pen:
        return "pen";
    case AnnotationTool::Arrow:
        return "arrow";
    case AnnotationTool::Rect:
        return "rect";
    }
    // Reached only by a value cast from outside the enumeration, since each case returns.
    throw Core::ArgumentOutOfRangeError("tool");
}

const char* AnnotationProtocol::ColorName(AnnotationColor color)
{
    switch (color) {
    case AnnotationColor::Red:
        return "red";
    case AnnotationColor::Yellow:
        return "yellow";
    case AnnotationColor::Green:
        return "green";
    case AnnotationColor::Blue:
        return "blue";
    }
    throw Core::ArgumentOutOfRangeError("color");
}

QString AnnotationProtocol::BeginMessage(std::int32_t id, std::int32_t screen, AnnotationTool tool,
                                         AnnotationColor color, double x, double y)
{
    CheckId(id);
    std::string out = Envelope::Start("annot-begin");
    AppendIntegerMember(out, "id", id);
    out += ",\"tool\":\"";
    out += ToolName(tool);
    out += "\",\"c\":\"";
    out += ColorName(color);
    out += '"';
    AppendPosition(out, x, y, screen);
    return Envelope::Finish(out);
}

QString AnnotationProtocol::PointsMessage(std::int32_t id, std::span<const AnnotationPoint> points)
{
    CheckId(id);
    if (points.empty() || points.size() > MaxPoints) {
        throw Core::ArgumentOutOfRangeError("points.Count");
    }
    std::string out = Envelope::Start("annot-points");
    // Room for the id and the list's brackets plus about 16 characters a point: 64 points reserve
    // 1048 beyond the envelope. It is only an estimate, and the string still grows if the
    // fractions turn out longer.
    out.reserve(out.size() + 24 + points.size() * 16);
    AppendIntegerMember(out, "id", id);
    // The points are written flat, x and y in turn, so two points give four numbers and a reader
    // must take them in pairs.
    out += ",\"p\":[";
    bool first = true;
    for (const AnnotationPoint& point : points) {
        if (!first) {
            out += ',';
        }
        first = false;
        AppendFraction(out, point.X);
        out += ',';
        AppendFraction(out, point.Y);
    }
    out += ']';
    return Envelope::Finish(out);
}

QString AnnotationProtocol::Identified(std::string_view type, std::int32_t id)
{
    CheckId(id);
    std::string out = Envelope::Start(type);
    AppendIntegerMember(out, "id", id);
    return Envelope::Finish(out);
}

QString AnnotationProtocol::ClearMessage()
{
    return Envelope::Bare("annot-clear");
}

std::array<std::uint8_t, 3> AnnotationGeometry::Rgb(AnnotationColor color)
{
    switch (color) {
    case AnnotationColor::Red:
        return {232, 30, 44};
    case AnnotationColor::Yellow:
        return {255, 196, 0};
    case AnnotationColor::Green:
        return {22, 163, 74};
    case AnnotationColor::Blue:
        return {0, 102, 255};
    }
    throw Core::ArgumentOutOfRangeError("color");
}

double AnnotationGeometry::StrokeWidth(std::int32_t size)
{
    // A height of 1080 gives 4.5. The lower bound holds up to 720 and the upper one from 3360.
    return std::clamp(size / 240.0, 3.0, 14.0);
}

ArrowHead AnnotationGeometry::Arrow(double startX, double startY, double tipX, double tipY, double width)
{
    const double length = std::hypot(tipX - startX, tipY - startY);
    // Written so that a NaN anywhere gives no head.
    if (!(length > 0.01) || !(width > 0)) {
        return ArrowHead{};
    }
    const double ux = (tipX - startX) / length;
    const double uy = (tipY - startY) / length;
    // The head is 4.5 widths long, but at most 0.6 of the line, so that a short arrow keeps some
    // shaft: at width 4 it is 18 on a line of 100 and 6 on a line of 10.
    const double head = std::min(4.5 * width, 0.6 * length);
    // The shaft runs this far past the base into the head, so that the two overlap without a gap.
    const double cut = std::min(0.5 * width, 0.5 * head);
    const double baseX = tipX - head * ux;
    const double baseY = tipY - head * uy;
    // Half the breadth of the head, in a fixed proportion to its length. From (0, 0) to (100, 0)
    // at width 4 the head is 18, the base lies at x 82, the shaft ends at 84 and the corners are
    // (82, 9.6) and (82, -9.6).
    const double wing = head * 2.4 / 4.5;
    ArrowHead arrow;
    arrow.HasHead = true;
    arrow.ShaftEnd = {baseX + cut * ux, baseY + cut * uy};
    arrow.Tip = {tipX, tipY};
    arrow.LeftCorner = {baseX - uy * wing, baseY + ux * wing};
    arrow.RightCorner = {baseX + uy * wing, baseY - ux * wing};
    return arrow;
}

} // namespace Tarnivex::Contracts::Screen
