#pragma once

#include "app/network/NetworkStatusViewModel.h"
#include "app/options/AppearanceOptionsViewModel.h"
#include "app/options/CameraOptionsViewModel.h"
#include "app/options/LanguageOptionsViewModel.h"
#include "app/options/OptionsViewModel.h"
#include "app/options/ScreenOptionsViewModel.h"
#include "app/shell/LocalFiles.h"
#include "app/update/UpdateOptionsViewModel.h"
#include "contracts/SignInContracts.h"
#include "core/Command.h"
#include "core/Event.h"
#include "core/SessionRegistry.h"
#include "core/ViewModelBase.h"
#include "views/screen/ScreenViewSettings.h"
#include "workspace/devices/DevicesViewModel.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"
#include "workspace/team/TeamViewModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnivex::Localization {
class ConsoleLanguage;
} // namespace Tarnivex::Localization

namespace Tarnivex::App {

class AppUpdate;
class AudioDeviceService;
class CameraService;
class Navigator;

// The six sections of the home page, in the side menu's order.
namespace HomeSection {
Q_NAMESPACE
QML_ELEMENT
enum Value : int { Sessions = 0, Devices = 1, Team = 2, Network = 3, Account = 4, Options = 5 };
Q_ENUM_NS(Value)
} // namespace HomeSection

// What the home page builds its sections from, filled by the composition root for the signed-in technician
// (AppServices::HomePartsOf); a test gives its own. Every part must outlive the page.
struct HomeParts {
    // The support panel's services; the page adds its own sound options to them.
    Workspace::SupportPanelServices Panel;
    // The team section's server, which also keeps the account's language.
    std::shared_ptr<Server::ApiClient> Api;
    // The network section, made with the page as its parent.
    std::function<NetworkStatusViewModel*(QObject* parent)> CreateNetwork;
    // The option files and the error log, shared with the rest of the console.
    LocalFiles Local;
    // This computer's sound devices and cameras, alive as long as a listing on their worker may run.
    AudioDeviceService* Sound = nullptr;
    CameraService* Cameras = nullptr;
    // Puts a chosen appearance in force.
    std::function<void(const Contracts::AppearanceOptions&)> ApplyAppearance;
    // The console's language, and the account call that keeps the technician's choice.
    Localization::ConsoleLanguage* Language = nullptr;
    std::function<QCoro::Task<>(std::optional<QString>)> SaveLanguage;
    // Restarts the console (a new language), closes it (an update installs), and the update it installs.
    std::function<void()> Restart;
    std::function<void()> Close;
    std::shared_ptr<AppUpdate> Update;
    // Where the technician's device sessions are registered while they are open, so that whatever closes
    // the console or signs out ends them.
    Core::SessionRegistry* Sessions = nullptr;
    // Closes every screen view, within its own limit; none: there is no view to close.
    std::function<QCoro::Task<>()> CloseScreenViews;
    // Ends the technician's session (its tokens) and shows the sign-in page, which disposes this page.
    std::function<QCoro::Task<>()> SignOut;
    // The clock of the options pages' timers and the network checks.
    Core::TimeSource* Time = nullptr;
    // The settings every screen view of the console shares (sound volume, background, quality, size).
    Views::ScreenViewSettings* ScreenSettings = nullptr;
};

// The home page: the signed-in technician, the side menu's section and collapsed state, and the models of
// every section, which it builds from its parts, starts and disposes. While the technician has device
// sessions open they are registered with the parts' session registry, so that the shell's close path and
// the sign-out end them first.
class HomeViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the navigator")
    Q_PROPERTY(QString displayName READ DisplayName CONSTANT FINAL)
    Q_PROPERTY(QString email READ Email CONSTANT FINAL)
    Q_PROPERTY(QString organizationName READ OrganizationName CONSTANT FINAL)
    Q_PROPERTY(QString roleLabel READ RoleLabel CONSTANT FINAL)
    Q_PROPERTY(bool fromDirectory READ FromDirectory CONSTANT FINAL)
    Q_PROPERTY(QString summary READ Summary CONSTANT FINAL)
    Q_PROPERTY(QString initials READ Initials CONSTANT FINAL)
    Q_PROPERTY(int section READ Section NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool isSessions READ IsSessions NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool isDevices READ IsDevices NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool isTeam READ IsTeam NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool isNetwork READ IsNetwork NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool isAccount READ IsAccount NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool isOptions READ IsOptions NOTIFY sectionChanged FINAL)
    Q_PROPERTY(QString sectionTitle READ SectionTitle NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool isNarrow READ IsNarrow NOTIFY isNarrowChanged FINAL)
    Q_PROPERTY(bool isSidebarCollapsed READ IsSidebarCollapsed NOTIFY sidebarChanged FINAL)
    Q_PROPERTY(QString sidebarToggleTip READ SidebarToggleTip NOTIFY sidebarChanged FINAL)
    Q_PROPERTY(bool isSigningOut READ IsSigningOut NOTIFY isSigningOutChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::SupportPanelViewModel* support READ Support CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::DevicesViewModel* devices READ Devices CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::TeamViewModel* team READ Team CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::App::NetworkStatusViewModel* network READ Network CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::App::OptionsViewModel* options READ Options CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::App::CameraOptionsViewModel* cameraOptions READ CameraOptions CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::App::ScreenOptionsViewModel* screenOptions READ ScreenOptions CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Views::ScreenViewSettings* screenSettings READ ScreenSettings CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::App::AppearanceOptionsViewModel* appearance READ Appearance CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::App::LanguageOptionsViewModel* language READ Language CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::App::UpdateOptionsViewModel* updates READ Updates CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* toggleSidebarCommand READ ToggleSidebarCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* signOutCommand READ SignOutCommand CONSTANT FINAL)
public:
    // The width below which the page is narrow and the side menu collapses by itself.
    static constexpr double NarrowWidth = 1000;

    // The time given to the screen views and then the device sessions to end at sign-out.
    static constexpr std::chrono::milliseconds SignOutCloseLimit{4000};

    // With the parts the composition root fills for the navigator's services.
    HomeViewModel(Navigator& navigator, const Contracts::AppUserProfile& profile);
    // A missing part (the panel's server, the team's, the network section, a store, the sound devices, the
    // cameras, the appearance action, the language and its saver, restart, close, the update, the session
    // registry, sign-out, the clock) is a Core::ArgumentError naming it.
    HomeViewModel(const Contracts::AppUserProfile& profile, HomeParts parts, QObject* parent = nullptr);
    ~HomeViewModel() override;

    const QString& DisplayName() const { return displayName_; }
    const QString& Email() const { return email_; }
    const QString& OrganizationName() const { return organizationName_; }
    const QString& RoleLabel() const { return roleLabel_; }
    bool FromDirectory() const { return fromDirectory_; }
    const QString& Summary() const { return summary_; }
    const QString& Initials() const { return initials_; }

    int Section() const { return section_; }
    void SetSection(int section);
    bool IsSessions() const { return section_ == HomeSection::Sessions; }
    bool IsDevices() const { return section_ == HomeSection::Devices; }
    bool IsTeam() const { return section_ == HomeSection::Team; }
    bool IsNetwork() const { return section_ == HomeSection::Network; }
    bool IsAccount() const { return section_ == HomeSection::Account; }
    bool IsOptions() const { return section_ == HomeSection::Options; }
    QString SectionTitle() const;

    bool IsNarrow() const { return narrow_; }
    // Called by the view with its width whenever it changes: below NarrowWidth is narrow.
    Q_INVOKABLE void setNarrow(bool narrow);
    bool IsSidebarCollapsed() const { return manualCollapsed_.value_or(narrow_); }
    QString SidebarToggleTip() const;
    Q_INVOKABLE void toggleSidebar();
    // The side menu's commands: `section` is a HomeSection value; others are ignored.
    Q_INVOKABLE void showSection(int section);

    bool IsSigningOut() const { return signingOut_; }

    Workspace::SupportPanelViewModel* Support() const { return support_; }
    // The devices section, which the support panel builds for the technician.
    Workspace::DevicesViewModel* Devices() const { return support_->Devices(); }
    Workspace::TeamViewModel* Team() const { return team_; }
    NetworkStatusViewModel* Network() const { return network_; }
    OptionsViewModel* Options() const { return options_; }
    CameraOptionsViewModel* CameraOptions() const { return cameraOptions_; }
    ScreenOptionsViewModel* ScreenOptions() const { return screenOptions_; }
    // The console's, for the page's screen views.
    Views::ScreenViewSettings* ScreenSettings() const { return screenSettings_; }
    AppearanceOptionsViewModel* Appearance() const { return appearance_; }
    LanguageOptionsViewModel* Language() const { return language_; }
    UpdateOptionsViewModel* Updates() const { return updates_; }
    Core::Command* ToggleSidebarCommand() const { return toggleSidebar_; }
    Core::Command* SignOutCommand() const { return signOut_; }

    // The screen views closed, then the device sessions left ended (together within SignOutCloseLimit),
    // then the technician's sign-out.
    QCoro::Task<> SignOutAsync();
    void Dispose() override;

    // The text of a side-menu pip: none for 0, the number up to 99, then "99+".
    Q_INVOKABLE static QString badgeText(int count);

    // The first letters of the first two words of the name, upper-cased; "?" without any word.
    static QString GetInitials(const QString& name);
    // Whether no support request has the customer's agent connected (a restart or an update may close the
    // console now).
    bool MayClose() const;

Q_SIGNALS:
    void sectionChanged();
    void isNarrowChanged();
    void sidebarChanged();
    void isSigningOutChanged();

private:
    void OnSectionChanged();
    void FollowDeviceSessions();

    HomeParts parts_;
    QString displayName_;
    QString email_;
    QString organizationName_;
    QString roleLabel_;
    bool fromDirectory_ = false;
    QString summary_;
    QString initials_;
    int section_ = HomeSection::Sessions;
    bool narrow_ = false;
    std::optional<bool> manualCollapsed_;
    bool signingOut_ = false;
    bool disposed_ = false;
    OptionsViewModel* options_ = nullptr;
    ScreenOptionsViewModel* screenOptions_ = nullptr;
    Views::ScreenViewSettings* screenSettings_ = nullptr;
    AppearanceOptionsViewModel* appearance_ = nullptr;
    CameraOptionsViewModel* cameraOptions_ = nullptr;
    Workspace::SupportPanelViewModel* support_ = nullptr;
    LanguageOptionsViewModel* language_ = nullptr;
    UpdateOptionsViewModel* updates_ = nullptr;
    NetworkStatusViewModel* network_ = nullptr;
    Workspace::TeamViewModel* team_ = nullptr;
    Core::Command* toggleSidebar_ = nullptr;
    Core::Command* signOut_ = nullptr;
    Core::Subscription deviceSessionStarted_;
    Core::Subscription transferOfferArrived_;
    std::unique_ptr<Core::SessionRegistry::Registration> deviceSessions_;
};

} // namespace Tarnivex::App
