#pragma once

#include "ObjectListModel.h"

#include <QObject>
#include <QUuid>
#include <QtQml/qqml.h>

namespace Tarnivex::Workspace {

// The editor of the access group selected in the access window: its name, whether it is for all
// technicians, and its computers and technicians. Any edit withdraws a pending save or delete confirmation,
// so the next press previews again. It makes no requests: the access model fills and sends it.
class GroupEditor final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the access model")
    Q_PROPERTY(QString name READ Name WRITE SetName NOTIFY nameChanged FINAL)
    Q_PROPERTY(
        bool allTechnicians READ AllTechnicians WRITE SetAllTechnicians NOTIFY allTechniciansChanged FINAL)
    Q_PROPERTY(bool hasMemberList READ HasMemberList NOTIFY allTechniciansChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* devices READ Devices CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* technicians READ Technicians CONSTANT FINAL)
    Q_PROPERTY(QString loss READ Loss NOTIFY lossChanged FINAL)
    Q_PROPERTY(bool hasLoss READ HasLoss NOTIFY lossChanged FINAL)
    Q_PROPERTY(QString saveLabel READ SaveLabel NOTIFY lossChanged FINAL)
    Q_PROPERTY(QString deleteConfirmation READ DeleteConfirmation NOTIFY deleteConfirmationChanged FINAL)
    Q_PROPERTY(bool isDeleteConfirming READ IsDeleteConfirming NOTIFY deleteConfirmationChanged FINAL)
    Q_PROPERTY(QString deleteLabel READ DeleteLabel NOTIFY deleteConfirmationChanged FINAL)
public:
    GroupEditor(QUuid id, QString name, bool allTechnicians, QObject* parent = nullptr);

    const QUuid& Id() const { return id_; }
    const QString& LoadedName() const { return loadedName_; }
    const QString& Name() const { return name_; }
    void SetName(const QString& name);
    bool AllTechnicians() const { return allTechnicians_; }
    void SetAllTechnicians(bool all);
    bool HasMemberList() const { return !allTechnicians_; }
    ObjectListModel* Devices() const { return devices_; }
    ObjectListModel* Technicians() const { return technicians_; }
    const QString& Loss() const { return loss_; }
    void SetLoss(const QString& loss);
    bool HasLoss() const { return !loss_.isEmpty(); }
    QString SaveLabel() const;
    const QString& DeleteConfirmation() const { return deleteConfirmation_; }
    void SetDeleteConfirmation(const QString& text);
    bool IsDeleteConfirming() const { return !deleteConfirmation_.isEmpty(); }
    QString DeleteLabel() const;
    bool IsDirty() const { return dirty_; }
    void SetDirty(bool dirty) { dirty_ = dirty; }

    // An edit: marks the editor dirty and withdraws the pending confirmations.
    void Touch();

Q_SIGNALS:
    void nameChanged();
    void allTechniciansChanged();
    void lossChanged();
    void deleteConfirmationChanged();

private:
    QUuid id_;
    QString loadedName_;
    QString name_;
    bool allTechnicians_ = false;
    ObjectListModel* devices_;
    ObjectListModel* technicians_;
    QString loss_;
    QString deleteConfirmation_;
    bool dirty_ = false;
};

} // namespace Tarnivex::Workspace
