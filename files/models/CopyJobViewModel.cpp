/*
 * Turns a copier's raw counts into the percentage and texts that one job row shows. A job starts
 * out as running with a waiting text, takes Update calls while it runs, and is closed by Finish
 * with a result line and its failures. The setters signal only on a real change. Cancel merely
 * requests a stop through the stop source; ending the job is left to Finish.
 */
#include "CopyJobViewModel.h"

#include "localization/FileSize.h"
#include "localization/FilesTexts.h"

#include <limits>

namespace Tarnivex::Files {

using Localization::FileSize;
using Localization::FilesTexts;

namespace {

QString TitleOf(bool toClient, bool move, const QString& items, const QString& targetFolder)
{
    if (toClient) {
        return move ? FilesTexts::MovingToClient(items, targetFolder)
                    : FilesTexts::CopyingToClient(items, targetFolder);
    }
    return move ? FilesTexts::MovingFromClient(items, targetFolder)
                : FilesTexts::CopyingFromClient(items, targetFolder);
}

} // namespace

CopyJobViewModel::CopyJobViewModel(bool toClient, bool move, const QString& items,
                                   const QString& targetFolder, QObject* parent)
    : QObject(parent), title_(TitleOf(toClient, move, items, targetFolder)), details_(FilesTexts::Waiting())
{
}

void CopyJobViewModel::SetProgress(double progress)
{
    if (progress_ != progress) {
        progress_ = progress;
        Q_EMIT progressChanged();
    }
}

void CopyJobViewModel::SetDetails(QString details)
{
    if (details_ != details) {
        details_ = std::move(details);
        Q_EMIT detailsChanged();
    }
}

void CopyJobViewModel::SetRunning(bool running)
{
    if (isRunning_ == running) {
        return;
    }
    isRunning_ = running;
    Q_EMIT isRunningChanged();
    // The command is made on first use, so there may be none to switch yet; CancelCommand then
    // takes its state from `isRunning_`.
    if (cancelCommand_) {
        cancelCommand_->SetEnabled(running);
    }
}

void CopyJobViewModel::SetFailures(std::optional<QString> failures)
{
    if (failures_ == failures) {
        return;
    }
    const bool had = HasFailures();
    failures_ = std::move(failures);
    Q_EMIT failuresChanged();
    // Replacing one failure text with another raises failuresChanged alone; the flag is signalled
    // only when the text appears or disappears.
    if (had != HasFailures()) {
        Q_EMIT hasFailuresChanged();
    }
}

Core::Command* CopyJobViewModel::CancelCommand()
{
    if (!cancelCommand_) {
        cancelCommand_ = new Core::Command([this] { Cancel(); }, this);
        cancelCommand_->SetEnabled(isRunning_);
    }
    return cancelCommand_;
}

Core::Command* CopyJobViewModel::DismissCommand()
{
    if (!dismissCommand_) {
        dismissCommand_ = new Core::Command([this] { Dismiss(); }, this);
    }
    return dismissCommand_;
}

void CopyJobViewModel::Update(const CopyProgress& progress)
{
    // An update posted before the copy ended can arrive after Finish, and must not overwrite the
    // result line.
    if (!isRunning_) {
        return;
    }
    // Bytes decide the percentage when there are any: 512 of 2048 gives 25. With only empty files
    // the file count decides, so 1 of 4 also gives 25. With neither, 0 avoids a division by zero.
    if (progress.Bytes > 0) {
        SetProgress(static_cast<double>(progress.BytesDone) * 100.0 / static_cast<double>(progress.Bytes));
    } else if (progress.Files > 0) {
        SetProgress(static_cast<double>(progress.FilesDone) * 100.0 / static_cast<double>(progress.Files));
    } else {
        SetProgress(0);
    }
    QString state;
    if (progress.Reconnecting) {
        state = FilesTexts::Reconnecting();
    } else {
        QStringList parts{FilesTexts::FilesProgress(progress.FilesDone, progress.Files),
                          FileSize::Format(progress.BytesDone) + QStringLiteral(" / ") +
                              FileSize::Format(progress.Bytes)};
        if (progress.BytesPerSecond > 0) {
            // The largest qint64 has no exact double and rounds up to 2^63. Casting a double of
            // that size or more back would be undefined, hence the test with >= before the cast.
            constexpr double largest = static_cast<double>(std::numeric_limits<qint64>::max());
            const qint64 rate = progress.BytesPerSecond >= largest
                                    ? std::numeric_limits<qint64>::max()
                                    : static_cast<qint64>(progress.BytesPerSecond);
            parts.append(FileSize::Format(rate) + QStringLiteral("/s"));
        }
        if (const auto remaining = progress.Remaining()) {
            parts.append(FilesTexts::TimeRemaining(FormatDuration(*remaining)));
        }
        state = parts.join(QStringLiteral(" · "));
    }
    if (progress.Current) {
        state += u'\n' + *progress.Current;
    }
    SetDetails(state);
}

void CopyJobViewModel::Finish(const CopyOutcome& outcome)
{
    SetRunning(false);
    // The bar is filled after a cancelled or failed copy too; the details line tells the outcomes
    // apart.
    SetProgress(100);
    SetDetails(outcome.Canceled ? FilesTexts::CopyCanceled(outcome.Copied)
                                : FilesTexts::CopyDone(outcome.Copied, outcome.Skipped,
                                                       static_cast<qint64>(outcome.Failures.size())));
    SetFailures(outcome.Failures.isEmpty() ? std::nullopt : std::optional(outcome.Failures.join(u'\n')));
}

void CopyJobViewModel::Cancel()
{
    cancel_.request_stop();
}

void CopyJobViewModel::Dismiss()
{
    if (isRunning_) {
        Cancel();
    }
    Q_EMIT dismissed();
}

QString CopyJobViewModel::FormatDuration(Core::Ticks duration)
{
    // 10,000,000 ticks make a second, and a negative duration counts as zero. For example,
    // 37,250,000,000 ticks are 3725 seconds, shown as "1:02:05", while 65 seconds are shown as
    // "1:05".
    const std::int64_t seconds = std::max<std::int64_t>(0, duration.count() / 10'000'000);
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::int64_t rest = seconds % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QChar(u'0'))
            .arg(rest, 2, 10, QChar(u'0'));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}

} // namespace Tarnivex::Files
