#pragma once

#include <QPainterPath>
#include <QStringView>

#include <optional>

namespace Tarnivex::Localization {

// Reads SVG 1.1 path data (all commands, absolute and relative, arcs included) into a painter path;
// none when the text is not valid path data.
std::optional<QPainterPath> ParsePathData(QStringView data);

} // namespace Tarnivex::Localization
