#pragma once

// What the computer information window shows of one inventory: its heading, the line under it and the
// sections with their rows, gauges and notes, as plain values for the window's layout.

#include "contracts/ComputerInfoContracts.h"

#include <QString>
#include <QVariantList>

namespace Tarnivex::Views {

class ComputerInfoSections {
public:
    // Gauges at or above this share of use are drawn in the danger colour.
    static constexpr double DangerPercent = 90.0;

    static QString Heading(const Contracts::ComputerInfoDto& info);
    static QString Subtitle(const Contracts::ComputerInfoDto& info);
    // Each section: {title, entries}; each entry: {kind: "row" | "gauge" | "note", label, value, percent,
    // danger, warning}. Rows whose value is empty or blank are left out.
    static QVariantList Build(const Contracts::ComputerInfoDto& info);
};

} // namespace Tarnivex::Views
