/*
 * Turns SVG path data into a QPainterPath, or gives none at the first thing it cannot read.
 * ParsePathData() pulls commands and numbers from a Reader, which only moves forward, and repeats
 * a command while numbers follow it. Between commands it carries the current point, the start of
 * the subpath, the last control point and the previous command, on which relative, closing and
 * smooth commands depend. Arcs are handed to ArcTo(), since their radii and flags must first be
 * turned into a centre and angles.
 */
#include "PathData.h"

#include <QtMath>

#include <cmath>

namespace Tarnivex::Localization {

namespace {

class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    void SkipSeparators()
    {
        while (pos_ < text_.size() && (text_[pos_].isSpace() || text_[pos_] == u',')) {
            ++pos_;
        }
    }

    bool AtEnd()
    {
        SkipSeparators();
        return pos_ >= text_.size();
    }

    // Looks at one character without consuming it. A lone "-" passes here and is refused by
    // Number().
    bool AtNumber()
    {
        SkipSeparators();
        if (pos_ >= text_.size()) {
            return false;
        }
        const QChar c = text_[pos_];
        return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
    }

    std::optional<QChar> Command()
    {
        SkipSeparators();
        if (pos_ < text_.size() && text_[pos_].isLetter()) {
            return text_[pos_++];
        }
        return std::nullopt;
    }

    // Takes the longest numeral and stops where it cannot go on, so numbers need no separator:
    // "1.5-2" reads as 1.5 and -2, and "1.5.5" as 1.5 and 0.5.
    std::optional<double> Number()
    {
        SkipSeparators();
        const qsizetype start = pos_;
        if (pos_ < text_.size() && (text_[pos_] == u'-' || text_[pos_] == u'+')) {
            ++pos_;
        }
        bool digits = false;
        while (pos_ < text_.size() && text_[pos_].isDigit()) {
            ++pos_;
            digits = true;
        }
        if (pos_ < text_.size() && text_[pos_] == u'.') {
            ++pos_;
            while (pos_ < text_.size() && text_[pos_].isDigit()) {
                ++pos_;
                digits = true;
            }
        }
        if (!digits) {
            return std::nullopt;
        }
        if (pos_ < text_.size() && (text_[pos_] == u'e' || text_[pos_] == u'E')) {
            qsizetype exponent = pos_ + 1;
            if (exponent < text_.size() && (text_[exponent] == u'-' || text_[exponent] == u'+')) {
                ++exponent;
            }
            // The exponent is consumed only when a digit follows; otherwise the position stays
            // before the "e".
            if (exponent < text_.size() && text_[exponent].isDigit()) {
                pos_ = exponent;
                while (pos_ < text_.size() && text_[pos_].isDigit()) {
                    ++pos_;
                }
            }
        }
        bool ok = false;
        const double value = text_.mid(start, pos_ - start).toDouble(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }

    // Arc flags may be written without separators ("011").
    std::optional<bool> Flag()
    {
        // Takes a single digit, so "0115" gives the flags 0 and 1 and leaves 15 for the next
        // number.
        SkipSeparators();
        if (pos_ < text_.size() && (text_[pos_] == u'0' || text_[pos_] == u'1')) {
            return text_[pos_++] == u'1';
        }
        return std::nullopt;
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// Endpoint arc to cubic curves, after the SVG implementation notes (F.6.5 and F.6.6).
void ArcTo(QPainterPath& path, QPointF from, double rx, double ry, double rotation, bool large, bool sweep,
           QPointF to)
{
    if (from == to) {
        return;
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = qDegreesToRadians(rotation);
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // Half the chord, turned into the ellipse's own axes with the chord's middle as origin: the
    // start is (x1, y1) and the end (-x1, -y1).
    const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Radii too short to reach both ends grow together until they just do. Radii of 5 with ends 20
    // apart give lambda 4, so both become 10.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push the quotient just below zero when the radii barely fit; the clamp keeps
    // the root from becoming NaN.
    double factor = std::sqrt(std::max(0.0, numerator / denominator));
    // Two ellipses pass through both ends; the sign picks the centre that matches the two flags.
    if (large == sweep) {
        factor = -factor;
    }
    const double cx1 = factor * rx * y1 / ry, cy1 = -factor * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The angle found lies within half a turn either way. A full turn is added or taken off so
    // that its sign agrees with the sweep flag.
    if (!sweep && delta > 0) {
        delta -= 2 * M_PI;
    } else if (sweep && delta < 0) {
        delta += 2 * M_PI;
    }
    // A cubic covers at most a quarter turn, which keeps it close to the true arc. The small
    // subtraction stops rounding from adding a piece: a half circle gives 2, not 3.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9)));
    const double step = delta / segments;
    // Handle length for a unit circle, about 0.5523 for a quarter turn. It is negative for a
    // negative step, so the handles point along the drawing direction.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // A point of the unit circle's tangent frame, scaled by the radii, rotated and moved to the centre.
    const auto point = [&](double scaleX, double scaleY) {
        const double x = rx * scaleX, y = ry * scaleY;
        return QPointF(cx + cosPhi * x - sinPhi * y, cy + sinPhi * x + cosPhi * y);
    };
    double t = theta;
    for (int i = 0; i < segments; ++i) {
        const double t2 = t + step;
        const QPointF c1 = point(std::cos(t) - k * std::sin(t), std::sin(t) + k * std::cos(t));
        const QPointF c2 = point(std::cos(t2) + k * std::sin(t2), std::sin(t2) - k * std::cos(t2));
        // The last piece ends on the given point itself, so rounding leaves no gap before the next
        // command.
        const QPointF end = i == segments - 1 ? to : point(std::cos(t2), std::sin(t2));
        path.cubicTo(c1, c2, end);
        t = t2;
    }
}

} // namespace

// Empty or blank text gives an empty path, not none.
std::optional<QPainterPath> ParsePathData(QStringView data)
{
    Reader reader(data);
    QPainterPath path;
    QPointF current, start, lastControl;
    QChar previous;
    while (!reader.AtEnd()) {
        const std::optional<QChar> command = reader.Command();
        if (!command) {
            return std::nullopt;
        }
        const QChar upper = command->toUpper();
        const bool relative = command->isLower();
        if (upper == u'Z') {
            path.closeSubpath();
            // A command after the close continues from the start of the subpath, not from the last
            // point drawn.
            current = start;
            previous = upper;
            continue;
        }
        if (!reader.AtNumber()) {
            return std::nullopt;
        }
        bool first = true;
        do {
            // Taken anew for each group of numbers, so relative groups add up: "l1 2 3 4" from the
            // origin reaches (1, 2), then (4, 6).
            const QPointF base = relative ? current : QPointF();
            if (upper == u'M' || upper == u'L' || upper == u'T') {
                // Each declarator is finished before the next one starts, so x is read before y;
                // passing both calls as arguments of one function would not ensure that.
                const auto x = reader.Number(), y = reader.Number();
                if (!x || !y) {
                    return std::nullopt;
                }
                const QPointF p = base + QPointF(*x, *y);
                if (upper == u'M' && first) {
                    path.moveTo(p);
                    start = p;
                } else if (upper == u'T') {
                    // The previous control point mirrored through the current point: (2, 4) seen
                    // from (5, 0) gives (8, -4). After any command other than Q or T the curve has
                    // no handle to mirror.
                    const QPointF control =
                        (previous == u'Q' || previous == u'T') ? 2 * current - lastControl : current;
                    path.quadTo(control, p);
                    lastControl = control;
                } else {
                    path.lineTo(p);
                }
                current = p;
            } else if (upper == u'H' || upper == u'V') {
                const auto v = reader.Number();
                if (!v) {
                    return std::nullopt;
                }
                current =
                    upper == u'H' ? QPointF(base.x() + *v, current.y()) : QPointF(current.x(), base.y() + *v);
                path.lineTo(current);
            } else if (upper == u'C' || upper == u'S') {
                QPointF c1;
                if (upper == u'C') {
                    const auto x1 = reader.Number(), y1 = reader.Number();
                    if (!x1 || !y1) {
                        return std::nullopt;
                    }
                    c1 = base + QPointF(*x1, *y1);
                } else {
                    c1 = (previous == u'C' || previous == u'S') ? 2 * current - lastControl : current;
                }
                const auto x2 = reader.Number(), y2 = reader.Number(), x = reader.Number(),
                           y = reader.Number();
                if (!x2 || !y2 || !x || !y) {
                    return std::nullopt;
                }
                // The second control point is stored for a following S, which mirrors it. Both
                // points use the base taken before the current point moves.
                lastControl = base + QPointF(*x2, *y2);
                current = base + QPointF(*x, *y);
                path.cubicTo(c1, lastControl, current);
            } else if (upper == u'Q') {
                const auto x1 = reader.Number(), y1 = reader.Number(), x = reader.Number(),
                           y = reader.Number();
                if (!x1 || !y1 || !x || !y) {
                    return std::nullopt;
                }
                lastControl = base + QPointF(*x1, *y1);
                current = base + QPointF(*x, *y);
                path.quadTo(lastControl, current);
            } else if (upper == u'A') {
                const auto rx = reader.Number(), ry = reader.Number(), rotation = reader.Number();
                const auto large = reader.Flag(), sweep = reader.Flag();
                const auto x = reader.Number(), y = reader.Number();
                if (!rx || !ry || !rotation || !large || !sweep || !x || !y) {
                    return std::nullopt;
                }
                const QPointF to = base + QPointF(*x, *y);
                // The arc needs the old current point as its start, so the update comes after the
                // call.
                ArcTo(path, current, *rx, *ry, *rotation, *large, *sweep, to);
                current = to;
            } else {
                return std::nullopt;
            }
            // Coordinates after a move are implicit line-tos.
            previous = upper == u'M' ? QChar(u'L') : upper;
            first = false;
        } while (reader.AtNumber());
    }
    return path;
}

} // namespace Tarnivex::Localization
