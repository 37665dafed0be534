#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUuid>
#include <QtQml/qqml.h>

#include <functional>

namespace Tarnivex::Workspace {

// One check box of a computer row: whether the computer is filed in one of the technician's tabs. Once
// built, a change of the box files the computer in or out through the section (which reloads the tabs
// afterwards, so the box always returns to the server's state).
class DeviceTabChoice final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the device rows")
    Q_PROPERTY(QString name READ Name CONSTANT FINAL)
    Q_PROPERTY(bool isChecked READ IsChecked WRITE SetIsChecked NOTIFY isCheckedChanged FINAL)
public:
    using FileCallback = std::function<QCoro::Task<>(DeviceTabChoice* choice, bool checked)>;

    DeviceTabChoice(QUuid tabId, QUuid deviceId, QString name, bool checked, FileCallback file,
                    QObject* parent = nullptr);

    const QUuid& TabId() const { return tabId_; }
    const QUuid& DeviceId() const { return deviceId_; }
    const QString& Name() const { return name_; }
    bool IsChecked() const { return checked_; }
    void SetIsChecked(bool checked);

Q_SIGNALS:
    void isCheckedChanged();

private:
    QUuid tabId_;
    QUuid deviceId_;
    QString name_;
    bool checked_ = false;
    bool armed_ = false;
    FileCallback file_;
};

} // namespace Tarnivex::Workspace
