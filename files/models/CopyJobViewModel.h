#pragma once

#include "files/copy/CopyOutcome.h"
#include "files/copy/CopyProgress.h"

#include "core/Command.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>
#include <stop_token>

namespace Tarnivex::Files {

// One copy or move job in the commander's list: its title, progress, state line and failures, and its
// cancel and dismiss commands. Its stop source is the job's cancellation.
class CopyJobViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the commander model")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(double progress READ Progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString details READ Details NOTIFY detailsChanged FINAL)
    Q_PROPERTY(bool isRunning READ IsRunning NOTIFY isRunningChanged FINAL)
    Q_PROPERTY(QString failures READ FailuresText NOTIFY failuresChanged FINAL)
    Q_PROPERTY(bool hasFailures READ HasFailures NOTIFY hasFailuresChanged FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* cancelCommand READ CancelCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* dismissCommand READ DismissCommand CONSTANT FINAL)

public:
    // `items` names what is copied: the one entry's name, or their number.
    CopyJobViewModel(bool toClient, bool move, const QString& items, const QString& targetFolder,
                     QObject* parent = nullptr);

    const QString& Title() const { return title_; }
    double Progress() const { return progress_; }
    void SetProgress(double progress);
    const QString& Details() const { return details_; }
    void SetDetails(QString details);
    bool IsRunning() const { return isRunning_; }
    void SetRunning(bool running);
    const std::optional<QString>& Failures() const { return failures_; }
    QString FailuresText() const { return failures_.value_or(QString()); }
    bool HasFailures() const { return failures_ && !failures_->isEmpty(); }
    void SetFailures(std::optional<QString> failures);
    Core::Command* CancelCommand();
    Core::Command* DismissCommand();

    std::stop_token Cancellation() const { return cancel_.get_token(); }

    void Update(const CopyProgress& progress);
    void Finish(const CopyOutcome& outcome);
    void Cancel();
    void Dismiss();

    // "h:mm:ss" from one hour on, with every hour counted; "m:ss" below.
    static QString FormatDuration(Core::Ticks duration);

Q_SIGNALS:
    void progressChanged();
    void detailsChanged();
    void isRunningChanged();
    void failuresChanged();
    void hasFailuresChanged();
    void dismissed();

private:
    const QString title_;
    double progress_ = 0;
    QString details_;
    bool isRunning_ = true;
    std::optional<QString> failures_;
    std::stop_source cancel_;
    Core::Command* cancelCommand_ = nullptr;
    Core::Command* dismissCommand_ = nullptr;
};

} // namespace Tarnivex::Files
