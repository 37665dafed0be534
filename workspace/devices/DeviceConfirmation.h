#pragma once

#include "core/TimeSource.h"

#include <QObject>
#include <QtQml/qqml.h>

#include <memory>

namespace Tarnivex::Workspace {

// The two-click arming of one dangerous button of the device section (take over, remove access, delete a
// tab): the first click arms it for 5 s, a second click within that window confirms. The armed look ends
// with the window through a timer of the time source, so tests drive it by hand.
class DeviceConfirmation final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the row models")
    Q_PROPERTY(bool isArmed READ IsArmed NOTIFY isArmedChanged FINAL)
public:
    static constexpr std::chrono::seconds Window{5};

    DeviceConfirmation(Core::TimeSource& time, QObject* parent);
    ~DeviceConfirmation() override;

    bool IsArmed() const { return armed_; }
    // True: confirmed (and disarmed), act now. False: armed from now on.
    bool Click();
    // The home page disarms it when the menu holding its button closes.
    Q_INVOKABLE void Disarm();

Q_SIGNALS:
    void isArmedChanged();

private:
    void SetArmed(bool armed);

    Core::TimeSource& time_;
    std::unique_ptr<Core::TimerHandle> timer_;
    std::int64_t armedAt_ = 0;
    bool armed_ = false;
};

} // namespace Tarnivex::Workspace
