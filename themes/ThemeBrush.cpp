/*
 * Turns the text form of a palette brush into an object that holds either one colour or a linear
 * run of colour stops. Parse tries the solid form first, then the gradient form, and builds the
 * brush only once the whole text has been read without error. Malformed text gives a null pointer
 * and never a half-filled brush. Stops can be handed on as a list of plain maps.
 */
#include "ThemeBrush.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace Tarnivex::Themes {

namespace {

// Reads a pair such as "0,0.5" into the point (0, 0.5). On a bad number the point has already been
// overwritten, so it's to be used only when the result is true.
bool ParsePoint(QStringView text, QPointF& point)
{
    const auto parts = text.split(u',');
    if (parts.size() != 2)
        return false;
    bool okX = false;
    bool okY = false;
    point = QPointF(parts[0].toDouble(&okX), parts[1].toDouble(&okY));
    return okX && okY;
}

} // namespace

// Takes exactly "#AARRGGBB", alpha first: "#80FF0000" becomes 0x80FF0000, a red with alpha 128.
// Shorter forms such as "#FF0000" fail the length test. Failure is an invalid QColor, which
// differs from a fully transparent colour, since that one is valid.
QColor ParseArgb(QStringView text)
{
    // The length is tested first, so the first character isn't read from an empty text.
    if (text.size() != 9 || text[0] != u'#')
        return {};
    bool ok = false;
    const uint argb = text.mid(1).toUInt(&ok, 16);
    return ok ? QColor::fromRgba(argb) : QColor();
}

ThemeBrush::ThemeBrush(QColor color, QObject* parent) : QObject(parent), color_(color)
{
    // Keeps the QML engine's garbage collector from deleting the brush. Its life is set on the C++
    // side, by the parent or, without one, by whoever created it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

// The stops are moved into stops_, so the body reads the member and not the emptied parameter. The
// first stop also becomes the plain colour, which gives a gradient brush a single colour to offer.
ThemeBrush::ThemeBrush(QPointF start, QPointF end, QGradientStops stops, QObject* parent)
    : QObject(parent), gradient_(true), start_(start), end_(end), stops_(std::move(stops))
{
    if (!stops_.isEmpty())
        color_ = stops_.constFirst().second;
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

// For example, "gradient:0,0;0,1;0=#FFFFFFFF;1=#FF000000" splits into four parts: the start (0,
// 0), the end (0, 1) and two stops, white at 0 and black at 1. The caller gets a new brush owned
// by the given parent, and must delete it itself if that parent is null.
ThemeBrush* ThemeBrush::Parse(const QString& text, QObject* parent)
{
    if (const QColor solid = ParseArgb(text); solid.isValid())
        return new ThemeBrush(solid, parent);
    if (!text.startsWith(QLatin1String("gradient:")))
        return nullptr;
    // The 9 is the length of "gradient:" and has to change along with that prefix.
    const auto parts = QStringView(text).mid(9).split(u';');
    QPointF start;
    QPointF end;
    // Asking for three parts guarantees two points and at least one stop, and it comes first so
    // that the two index reads stay in range.
    if (parts.size() < 3 || !ParsePoint(parts[0], start) || !ParsePoint(parts[1], end))
        return nullptr;
    QGradientStops stops;
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const auto stop = parts[i].split(u'=');
        bool ok = false;
        // The value calls return an empty view for a missing piece, so a stop without "=" can be
        // read here and rejected just below. A closing ";" leaves an empty last part, which is
        // refused in the same way and makes the whole text fail.
        const double offset = stop.value(0).toDouble(&ok);
        const QColor color = ParseArgb(stop.value(1));
        if (stop.size() != 2 || !ok || !color.isValid())
            return nullptr;
        stops.append({offset, color});
    }
    return new ThemeBrush(start, end, std::move(stops), parent);
}

// Each stop becomes a map with an offset and a color entry, in the order of the text, which QML
// reads as an array of objects. A solid brush has no stops and gives an empty list.
QVariantList ThemeBrush::StopList() const
{
    QVariantList list;
    for (const auto& [offset, color] : stops_)
        list.append(QVariantMap{{QStringLiteral("offset"), offset}, {QStringLiteral("color"), color}});
    return list;
}

} // namespace Tarnivex::Themes
