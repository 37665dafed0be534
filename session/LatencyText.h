#pragma once

#include "session/LatencyReport.h"

#include <QString>

#include <optional>

namespace Tarnivex::Session {

// The status texts of a report: the short summary of the status line and the detail of its tooltip.
class LatencyText {
public:
    static QString Summary(const LatencyReport& report);
    static QString Detail(const LatencyReport& report);
    static void Line(QString& builder, const QString& label, const std::optional<LatencySummary>& summary);
    // Whole milliseconds in the current culture.
    static QString Milliseconds(double value);
};

} // namespace Tarnivex::Session
