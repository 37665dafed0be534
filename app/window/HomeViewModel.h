#pragma once

#include "contracts/SignInContracts.h"
#include "core/Command.h"
#include "core/ViewModelBase.h"

#include <QString>

#include <chrono>

namespace Tarnivex::App {

class Navigator;

// The home page as far as it stands: the signed-in technician and the way out. The workspace, its
// sections and their models join it with the home page itself.
class HomeViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the navigator")
    Q_PROPERTY(QString displayName READ DisplayName CONSTANT FINAL)
    Q_PROPERTY(QString email READ Email CONSTANT FINAL)
    Q_PROPERTY(QString organizationName READ OrganizationName CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* signOutCommand READ SignOutCommand CONSTANT FINAL)
public:
    HomeViewModel(Navigator& navigator, const Contracts::AppUserProfile& profile);

    const QString& DisplayName() const { return displayName_; }
    const QString& Email() const { return email_; }
    const QString& OrganizationName() const { return organizationName_; }
    Core::Command* SignOutCommand() const { return signOut_; }

    QCoro::Task<> SignOutAsync();

private:
    Navigator& navigator_;
    QString displayName_;
    QString email_;
    QString organizationName_;
    Core::Command* signOut_;
};

} // namespace Tarnivex::App
