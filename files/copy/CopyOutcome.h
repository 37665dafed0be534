#pragma once

#include <QString>
#include <QStringList>

namespace Tarnivex::Files {

// The result of one copy job: files that arrived complete, files passed over by a Skip answer, one line per
// failure ("relative path : reason") and whether the user stopped the job.
struct CopyOutcome {
    qint32 Copied = 0;
    qint32 Skipped = 0;
    QStringList Failures;
    bool Canceled = false;

    bool operator==(const CopyOutcome&) const = default;
    QString ToString() const
    {
        return QStringLiteral("CopyOutcome { Copied = %1, Skipped = %2, Failures = %3, Canceled = %4 }")
            .arg(Copied)
            .arg(Skipped)
            .arg(Failures.join(QStringLiteral("; ")),
                 Canceled ? QStringLiteral("True") : QStringLiteral("False"));
    }
};

} // namespace Tarnivex::Files
