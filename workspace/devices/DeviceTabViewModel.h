#pragma once

#include "contracts/DeviceContracts.h"
#include "core/Confirmation.h"

#include <QObject>
#include <QSet>
#include <QUuid>
#include <QtQml/qqml.h>

#include <optional>

namespace Tarnivex::Workspace {

// One tab of the device strip: "All" (no id, holds every computer) or one of the technician's own tabs.
// The same object serves across tab loads, so its selection, an armed delete and a rename in progress
// survive a reload while the server's name is unchanged.
class DeviceTabViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the device section")
    Q_PROPERTY(QString name READ Name NOTIFY nameChanged FINAL)
    Q_PROPERTY(QString editName READ EditName WRITE SetEditName NOTIFY editNameChanged FINAL)
    Q_PROPERTY(bool isAll READ IsAll CONSTANT FINAL)
    Q_PROPERTY(bool isOwn READ IsOwn CONSTANT FINAL)
    Q_PROPERTY(int count READ Count NOTIFY countChanged FINAL)
    Q_PROPERTY(bool isSelected READ IsSelected NOTIFY isSelectedChanged FINAL)
    Q_PROPERTY(bool canMoveLeft READ CanMoveLeft NOTIFY canMoveLeftChanged FINAL)
    Q_PROPERTY(bool canMoveRight READ CanMoveRight NOTIFY canMoveRightChanged FINAL)
    Q_PROPERTY(QString deleteLabel READ DeleteLabel NOTIFY deleteLabelChanged FINAL)
    Q_PROPERTY(Tarnivex::Core::Confirmation* deleteConfirmation READ DeleteConfirmationObject CONSTANT FINAL)
public:
    DeviceTabViewModel(QString name, std::optional<QUuid> id, Core::TimeSource& time,
                       QObject* parent = nullptr);

    const std::optional<QUuid>& Id() const { return id_; }
    bool IsAll() const { return !id_; }
    bool IsOwn() const { return id_.has_value(); }
    const QString& Name() const { return name_; }
    const QString& EditName() const { return editName_; }
    void SetEditName(const QString& name);
    int Position() const { return position_; }
    const QSet<QUuid>& DeviceIds() const { return deviceIds_; }
    int Count() const { return count_; }
    void SetCount(int count);
    bool IsSelected() const { return selected_; }
    void SetIsSelected(bool selected);
    bool CanMoveLeft() const { return canMoveLeft_; }
    bool CanMoveRight() const { return canMoveRight_; }
    QString DeleteLabel() const;
    Core::Confirmation& DeleteConfirmation() { return *deleteConfirmation_; }
    Core::Confirmation* DeleteConfirmationObject() const { return deleteConfirmation_; }

    // The server's tab, with the number of own tabs.
    void Update(const Contracts::DeviceTabDto& tab, int ownTabs);

Q_SIGNALS:
    void nameChanged();
    void editNameChanged();
    void countChanged();
    void isSelectedChanged();
    void canMoveLeftChanged();
    void canMoveRightChanged();
    void deleteLabelChanged();

private:
    std::optional<QUuid> id_;
    QString name_;
    QString editName_;
    int position_ = 0;
    QSet<QUuid> deviceIds_;
    int count_ = 0;
    bool selected_ = false;
    bool canMoveLeft_ = false;
    bool canMoveRight_ = false;
    Core::Confirmation* deleteConfirmation_;
};

} // namespace Tarnivex::Workspace
