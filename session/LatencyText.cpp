/*
 * Turns a latency report into localized text, with all figures rounded by one shared helper. The
 * short form needs only the end-to-end median, while the detail grows a single string from a
 * header, each further line bringing its own leading line break. Figures the report lacks
 * therefore leave no blank line behind.
 */
#include "session/LatencyText.h"

#include "localization/TextArg.h"
#include "localization/ViewerTexts.h"

#include <QLocale>

namespace Tarnivex::Session {

using Contracts::Screen::ScreenClock;

QString LatencyText::Milliseconds(double value)
{
    return Localization::FormatDecimal(value, 0, 0, QLocale());
}

// Empty without an end-to-end summary, even when other stages have figures.
QString LatencyText::Summary(const LatencyReport& report)
{
    if (!report.EndToEnd) {
        return QString();
    }
    return Localization::ViewerTexts::LatencySummary(Milliseconds(report.EndToEnd->Median));
}

// Appends to the builder and leaves it untouched when there is no summary, so callers need no
// check of their own.
void LatencyText::Line(QString& builder, const QString& label, const std::optional<LatencySummary>& summary)
{
    if (!summary) {
        return;
    }
    builder += QLatin1Char('\n');
    builder += Localization::ViewerTexts::LatencyLine(label, Milliseconds(summary->Median),
                                                      Milliseconds(summary->P95));
}

QString LatencyText::Detail(const LatencyReport& report)
{
    QString text = Localization::ViewerTexts::LatencyHeader();
    Line(text, Localization::ViewerTexts::LatencyEndToEnd(), report.EndToEnd);
    for (const ScreenClock& encoder : report.Encoders) {
        // Encoder entries carry no optional summary, so each one gets a line; screen 0 is shown as
        // 1.
        text += QLatin1Char('\n');
        text += Localization::ViewerTexts::LatencyEncoder(encoder.Screen + 1, encoder.Encoder,
                                                          Milliseconds(encoder.EncodeMedianMilliseconds),
                                                          Milliseconds(encoder.EncodeP95Milliseconds));
    }
    Line(text, Localization::ViewerTexts::LatencyArrival(), report.Arrival);
    Line(text, Localization::ViewerTexts::LatencyQueue(), report.Queue);
    Line(text, Localization::ViewerTexts::LatencyDecode(), report.Decode);
    Line(text, Localization::ViewerTexts::LatencyConvert(), report.Convert);
    Line(text, Localization::ViewerTexts::LatencyDisplay(), report.Display);
    // The round trip is a single value without percentiles, so it cannot go through Line.
    if (report.RoundTrip) {
        text += QLatin1Char('\n');
        text += Localization::ViewerTexts::LatencyRoundTrip(Milliseconds(*report.RoundTrip));
    }
    return text;
}

} // namespace Tarnivex::Session
