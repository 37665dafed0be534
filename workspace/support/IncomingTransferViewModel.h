#pragma once

#include "core/TimeSource.h"

#include "contracts/TransferTeamContracts.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqml.h>

#include <cstdint>

namespace Tarnivex::Workspace {

// A colleague's offer received through the hub: a request passed on, or an invitation to join one as a
// guest, with the countdown to answer it. UI thread only.
class IncomingTransferViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the support panel")
    Q_PROPERTY(QUuid requestId READ RequestId CONSTANT FINAL)
    Q_PROPERTY(bool isInvitation READ IsInvitation CONSTANT FINAL)
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString hint READ Hint CONSTANT FINAL)
    Q_PROPERTY(QString acceptLabel READ AcceptLabel CONSTANT FINAL)
    Q_PROPERTY(QString detail READ Detail CONSTANT FINAL)
    Q_PROPERTY(QString remainingLabel READ RemainingLabel NOTIFY remainingLabelChanged FINAL)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(QString errorText READ ErrorText NOTIFY errorTextChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY hasErrorChanged FINAL)
public:
    // The deadline is taken from the clock now: the server's remaining time counts from the record's arrival.
    IncomingTransferViewModel(const Contracts::SupportTransferOfferDto& offer, bool isInvitation,
                              Core::TimeSource& time, QObject* parent = nullptr);

    const QUuid& RequestId() const { return requestId_; }
    bool IsInvitation() const { return isInvitation_; }
    const QString& Title() const { return title_; }
    const QString& Hint() const { return hint_; }
    const QString& AcceptLabel() const { return acceptLabel_; }
    const QString& Detail() const { return detail_; }
    const QString& RemainingLabel() const { return remainingLabel_; }
    bool IsBusy() const { return isBusy_; }
    void SetIsBusy(bool value);
    // Null: no failure.
    const QString& ErrorText() const { return errorText_; }
    void SetErrorText(const QString& value);
    bool HasError() const { return !errorText_.isNull(); }
    std::int64_t DeadlineMs() const { return deadlineMs_; }

    // Updates the remaining time; false once it has run out.
    bool Tick();

Q_SIGNALS:
    void remainingLabelChanged();
    void isBusyChanged();
    void errorTextChanged();
    void hasErrorChanged();

private:
    std::int64_t NowMs() const;

    Core::TimeSource& time_;
    QUuid requestId_;
    bool isInvitation_ = false;
    QString title_;
    QString hint_;
    QString acceptLabel_;
    QString detail_;
    std::int64_t deadlineMs_ = 0;
    QString remainingLabel_;
    bool isBusy_ = false;
    QString errorText_;
};

} // namespace Tarnivex::Workspace
