/*
 * Writes a latency report as one line of name and value pairs, in which an absent figure keeps its
 * name and leaves its value empty.
 */
#include "session/LatencyReport.h"

#include "localization/TextArg.h"

#include <QLocale>

namespace Tarnivex::Session {
namespace {

QString SummaryText(const char* name, const std::optional<LatencySummary>& summary)
{
    return QStringLiteral(", %1 = %2")
        .arg(QLatin1String(name), summary ? QString::fromStdString(summary->ToString()) : QString());
}

} // namespace

QString LatencyReport::ToString() const
{
    // The arg call binds to the last literal alone, so it fills in the encoder count and cannot
    // touch the round trip text before it.
    QString text = QStringLiteral("LatencyReport { RoundTrip = ") +
                   (RoundTrip ? Localization::FormatDecimal(*RoundTrip, 0, 15, QLocale()) : QString()) +
                   QStringLiteral(", Encoders = %1").arg(Encoders.size());
    text += SummaryText("Arrival", Arrival) + SummaryText("Queue", Queue) + SummaryText("Decode", Decode) +
            SummaryText("Convert", Convert) + SummaryText("Display", Display) +
            SummaryText("EndToEnd", EndToEnd) + QStringLiteral(" }");
    return text;
}

} // namespace Tarnivex::Session
