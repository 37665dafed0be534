#pragma once

#include "core/TwoStepConfirmation.h"

#include <QObject>
#include <QtQml/qqml.h>

#include <memory>

namespace Tarnivex::Core {

// The two-click confirmation of one dangerous button of a row. The armed look ends with the rule's own
// 5 s window: a timer started at the arming click disarms the model.
class Confirmation final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the row models")
    Q_PROPERTY(bool isArmed READ IsArmed NOTIFY isArmedChanged FINAL)
public:
    explicit Confirmation(QObject* parent);
    // Tests drive the clock and the timer by hand.
    explicit Confirmation(TimeSource& time, QObject* parent = nullptr);
    ~Confirmation() override;

    bool IsArmed() const { return isArmed_; }

    // True: confirmed, perform the action now.
    Q_INVOKABLE bool click();
    Q_INVOKABLE void disarm();
    bool Click() { return click(); }
    void Disarm() { disarm(); }

Q_SIGNALS:
    void isArmedChanged();

private:
    void Expire();
    void SetArmed(bool armed);

    TimeSource& time_;
    TwoStepConfirmation rule_;
    std::unique_ptr<TimerHandle> timer_;
    bool isArmed_ = false;
};

} // namespace Tarnivex::Core
