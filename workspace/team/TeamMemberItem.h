#pragma once

#include "contracts/TransferTeamContracts.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace Tarnivex::Workspace {

// One technician of the team section, as its row shows it. Immutable; two are equal when every text and
// flag they hold is.
class TeamMemberItem final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the team section")
    Q_PROPERTY(QString name READ Name CONSTANT FINAL)
    Q_PROPERTY(QString email READ Email CONSTANT FINAL)
    Q_PROPERTY(QString roleLabel READ RoleLabel CONSTANT FINAL)
    Q_PROPERTY(bool isOnline READ IsOnline CONSTANT FINAL)
    Q_PROPERTY(QString statusLabel READ StatusLabel CONSTANT FINAL)
    Q_PROPERTY(QString assistancesLabel READ AssistancesLabel CONSTANT FINAL)
    Q_PROPERTY(bool hasAssistances READ HasAssistances CONSTANT FINAL)
    Q_PROPERTY(QString initials READ Initials CONSTANT FINAL)
public:
    // Throws Core::ArgumentError without a member.
    explicit TeamMemberItem(const Contracts::TeamMemberDto* member, QObject* parent = nullptr);

    const QString& Name() const { return name_; }
    const QString& Email() const { return email_; }
    const QString& RoleLabel() const { return roleLabel_; }
    bool IsOnline() const { return isOnline_; }
    const QString& StatusLabel() const { return statusLabel_; }
    // Null when the member runs no support session.
    const QString& AssistancesLabel() const { return assistancesLabel_; }
    bool HasAssistances() const { return !assistancesLabel_.isNull(); }
    const QString& Initials() const { return initials_; }

    bool operator==(const TeamMemberItem& other) const;

    // The upper-cased first letters of the first two words of a display name, "?" when it has none.
    static QString InitialsOf(const QString& displayName);

private:
    QString name_;
    QString email_;
    QString roleLabel_;
    bool isOnline_ = false;
    QString statusLabel_;
    QString assistancesLabel_;
    QString initials_;
};

} // namespace Tarnivex::Workspace
