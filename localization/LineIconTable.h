#pragma once

#include <QHash>
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <vector>

namespace Tarnivex::Localization {

// The console's line icons: stroked drawings on a 24 × 24 grid, chosen by their (French) names.
class LineIconTable {
public:
    // Name (exact case) to the icon's pieces: SVG path data, or the shorthands "c: cx cy r" (circle) and
    // "r: x y w h r" (rounded rectangle).
    static const QHash<QString, QStringList>& Icons();

    // The parsed geometry of an icon, parsed on first use and kept; none for a name the table lacks.
    static const QPainterPath* GetGeometry(const QString& name);

    // A shorthand piece expanded to path data; any other piece unchanged.
    static QString ToPath(const QString& piece);

    // The numbers after a piece's three-character prefix. Throws std::invalid_argument for a part that
    // is not a number: a fault of the table.
    static std::vector<double> Numbers(const QString& piece);
};

} // namespace Tarnivex::Localization
