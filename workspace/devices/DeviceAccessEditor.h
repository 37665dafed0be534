#pragma once

#include "ObjectListModel.h"

#include "contracts/DeviceAccessContracts.h"

#include <QObject>
#include <QUuid>
#include <QtQml/qqml.h>

namespace Tarnivex::Workspace {

// Who may see and join one computer: the groups it belongs to and the accounts it is opened to directly.
// Shown inside the computer's row; the device section fills it, previews its changes and saves them.
class DeviceAccessEditor final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the device section")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* groups READ Groups CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* accounts READ Accounts CONSTANT FINAL)
    Q_PROPERTY(bool restricted READ Restricted NOTIFY restrictedChanged FINAL)
    Q_PROPERTY(bool canEdit READ CanEdit NOTIFY canEditChanged FINAL)
    Q_PROPERTY(bool isReadOnly READ IsReadOnly NOTIFY canEditChanged FINAL)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(bool canSave READ CanSave NOTIFY canSaveChanged FINAL)
    Q_PROPERTY(QString loss READ Loss NOTIFY lossChanged FINAL)
    Q_PROPERTY(bool hasLoss READ HasLoss NOTIFY lossChanged FINAL)
    Q_PROPERTY(QString saveLabel READ SaveLabel NOTIFY lossChanged FINAL)
    Q_PROPERTY(QString errorMessage READ ErrorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString savedMessage READ SavedMessage NOTIFY savedMessageChanged FINAL)
    Q_PROPERTY(bool hasSavedMessage READ HasSavedMessage NOTIFY savedMessageChanged FINAL)
public:
    DeviceAccessEditor(QUuid deviceId, QString deviceName, QObject* parent = nullptr);

    const QUuid& DeviceId() const { return deviceId_; }
    QString Title() const;
    ObjectListModel* Groups() const { return groups_; }
    ObjectListModel* Accounts() const { return accounts_; }
    bool Restricted() const { return restricted_; }
    bool CanEdit() const { return canEdit_; }
    bool IsReadOnly() const { return !canEdit_; }
    bool IsBusy() const { return busy_; }
    void SetIsBusy(bool busy);
    bool CanSave() const { return canEdit_ && !busy_; }
    const QString& Loss() const { return loss_; }
    void SetLoss(const QString& loss);
    bool HasLoss() const { return !loss_.isEmpty(); }
    QString SaveLabel() const;
    const QString& ErrorMessage() const { return errorMessage_; }
    void SetErrorMessage(const QString& text);
    bool HasError() const { return !errorMessage_.isEmpty(); }
    const QString& SavedMessage() const { return savedMessage_; }
    void SetSavedMessage(const QString& text);
    bool HasSavedMessage() const { return !savedMessage_.isEmpty(); }

    // Rebuilds both lists and the flags from a freshly loaded state (a missing state is an argument error).
    void Fill(const Contracts::DeviceAccessStateDto* state);
    Contracts::SetDeviceAccessRequest Request(bool preview) const;
    // An edit: withdraws the pending loss and the saved message.
    void Touch();

Q_SIGNALS:
    void restrictedChanged();
    void canEditChanged();
    void isBusyChanged();
    void canSaveChanged();
    void lossChanged();
    void errorMessageChanged();
    void savedMessageChanged();

private:
    QUuid deviceId_;
    QString deviceName_;
    ObjectListModel* groups_;
    ObjectListModel* accounts_;
    bool restricted_ = false;
    bool canEdit_ = false;
    bool busy_ = false;
    QString loss_;
    QString errorMessage_;
    QString savedMessage_;
};

} // namespace Tarnivex::Workspace
