#pragma once

#include "core/Command.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqml.h>

#include <functional>

namespace Tarnivex::Workspace {

class SupportRequestItemViewModel;

// One colleague of a request's hand-over menu: an online team member who can take the request over or join
// it as a guest. Built by the item's SetColleagues; the two operations are the panel's.
class TransferColleagueViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the request item")
    Q_PROPERTY(QString name READ Name CONSTANT FINAL)
    Q_PROPERTY(QString roleLabel READ RoleLabel CONSTANT FINAL)
    Q_PROPERTY(QUuid technicianId READ TechnicianId CONSTANT FINAL)
    Q_PROPERTY(QString label READ Label CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* passCommand READ PassCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* inviteCommand READ InviteCommand CONSTANT FINAL)
public:
    // The panel's operation on this colleague; its text is the outcome to show (unused by the commands).
    using Operation = std::function<QCoro::Task<QString>(TransferColleagueViewModel*)>;

    TransferColleagueViewModel(SupportRequestItemViewModel* item, QUuid technicianId, QString name,
                               QString roleLabel, Operation pass, Operation invite,
                               QObject* parent = nullptr);

    // Null once the request left the list.
    SupportRequestItemViewModel* Item() const { return item_.data(); }
    const QString& Name() const { return name_; }
    const QString& RoleLabel() const { return roleLabel_; }
    const QUuid& TechnicianId() const { return technicianId_; }
    QString Label() const;

    QCoro::Task<QString> PassAsync();
    QCoro::Task<QString> InviteAsync();
    Core::Command* PassCommand();
    Core::Command* InviteCommand();

private:
    QPointer<SupportRequestItemViewModel> item_;
    QUuid technicianId_;
    QString name_;
    QString roleLabel_;
    Operation pass_;
    Operation invite_;
    Core::Command* passCommand_ = nullptr;
    Core::Command* inviteCommand_ = nullptr;
};

} // namespace Tarnivex::Workspace
