/*
 * Builds the parts of the home page, connects them and takes them down again. The constructor
 * checks the supplied parts, creates the section models and starts the support panel and the
 * network last. Section changes pass through SetSection to OnSectionChanged, which refreshes the
 * section being entered and stops the timers of those left. MayClose gives the language restart
 * and the update installation one shared answer. Open device sessions are entered in the session
 * registry, which SignOutAsync empties within a time limit before the actual sign-out.
 */
#include "app/window/HomeViewModel.h"

#include "app/network/NetworkStatusViewModel.h"
#include "app/options/AppearanceOptionsViewModel.h"
#include "app/options/CameraOptionsViewModel.h"
#include "app/options/LanguageOptionsViewModel.h"
#include "app/options/OptionsViewModel.h"
#include "app/options/ScreenOptionsViewModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/ErrorLog.h"
#include "app/update/UpdateOptionsViewModel.h"
#include "core/Errors.h"
#include "core/OwnerGuard.h"
#include "core/TimeSource.h"
#include "core/UnexpectedErrors.h"
#include "localization/ShellTexts.h"
#include "views/home/CountBadge.h"
#include "workspace/devices/DevicesViewModel.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"
#include "workspace/team/TeamMemberItem.h"

#include <QLocale>

#include <algorithm>
#include <utility>

namespace Tarnivex::App {

namespace {

// Needs only a test for emptiness, so it serves pointers and std::function alike. The result
// refers to the argument: when that is a temporary, copy it within the same statement, as network_
// does.
template <class T> const T& Required(const T& part, const char* name)
{
    if (!part)
        throw Core::ArgumentError(name);
    return part;
}

// Every part the page needs, or the name of the first missing one.
const HomeParts& Checked(const HomeParts& parts)
{
    Required(parts.Panel.Api, "panel.api");
    Required(parts.Api, "api");
    Required(parts.CreateNetwork, "network");
    Required(parts.Local.Audio, "audio");
    Required(parts.Local.Screen, "screen");
    Required(parts.Local.Appearance, "appearance");
    Required(parts.Local.Camera, "camera");
    Required(parts.Local.Errors, "errors");
    Required(parts.Sound, "sound");
    Required(parts.Cameras, "cameras");
    Required(parts.ApplyAppearance, "applyAppearance");
    Required(parts.Language, "language");
    Required(parts.SaveLanguage, "saveLanguage");
    Required(parts.Restart, "restart");
    Required(parts.Close, "close");
    Required(parts.Update, "update");
    Required(parts.Sessions, "sessions");
    Required(parts.SignOut, "signOut");
    Required(parts.Time, "time");
    Required(parts.ScreenSettings, "screenSettings");
    // CloseScreenViews is not demanded: SignOutAsync skips that step when it is empty.
    return parts;
}

} // namespace

HomeViewModel::HomeViewModel(Navigator& navigator, const Contracts::AppUserProfile& profile)
    : HomeViewModel(profile, AppServices::HomePartsOf(navigator, profile))
{
}

// summary_ and initials_ are made from members set earlier in the list, so the class must keep
// declaring those first.
HomeViewModel::HomeViewModel(const Contracts::AppUserProfile& profile, HomeParts parts, QObject* parent)
    : Core::ViewModelBase(parent), parts_(std::move(parts)), displayName_(profile.DisplayName()),
      email_(profile.Email()), organizationName_(profile.OrganizationName()), roleLabel_(profile.RoleLabel()),
      fromDirectory_(profile.FromDirectory()),
      summary_(roleLabel_ + QStringLiteral(" · ") + organizationName_), initials_(GetInitials(displayName_))
{
    // Reads the member, because the parameter has been moved from, and comes before the first
    // dereference of a part.
    Checked(parts_);
    Core::TimeSource& time = *parts_.Time;
    const LocalFiles& local = parts_.Local;
    options_ = new OptionsViewModel(local.Audio, *parts_.Sound, time, this);
    screenOptions_ = new ScreenOptionsViewModel(local.Screen, this);
    screenSettings_ = parts_.ScreenSettings;
    appearance_ = new AppearanceOptionsViewModel(local.Appearance, parts_.ApplyAppearance, this);
    cameraOptions_ = new CameraOptionsViewModel(local.Camera, *parts_.Cameras, time, this);

    // Leaves parts_.Panel empty; whatever the panel needs has to be set on this local before it is
    // handed over.
    Workspace::SupportPanelServices panel = std::exchange(parts_.Panel, {});
    const OptionsViewModel* sound = options_;
    // A callback instead of a copy, so the panel gets the sound settings as they are when it asks,
    // including later changes.
    panel.Audio = [sound] { return sound->Current(); };
    support_ = new Workspace::SupportPanelViewModel(std::move(panel), this);

    // Asked afresh each time, as requests gain and lose their agent while the page lives.
    const auto mayClose = [this] { return MayClose(); };
    language_ =
        new LanguageOptionsViewModel(parts_.Language, parts_.SaveLanguage, mayClose, parts_.Restart, this);
    updates_ = new UpdateOptionsViewModel(mayClose, parts_.Close, *local.Errors, parts_.Update, this);

    // Both events bring the technician back to the sessions, whichever section is open.
    const auto backToSessions = [this] { SetSection(HomeSection::Sessions); };
    deviceSessionStarted_ = support_->DeviceSessionStarted.Subscribe(backToSessions);
    transferOfferArrived_ = support_->TransferOfferArrived.Subscribe(backToSessions);
    connect(support_, &Workspace::SupportPanelViewModel::hasDeviceSessionsChanged, this,
            &HomeViewModel::FollowDeviceSessions);

    // The factory itself was checked earlier; this checks what it returned.
    network_ = Required(parts_.CreateNetwork(this), "network");
    team_ = new Workspace::TeamViewModel(parts_.Api, this);

    toggleSidebar_ = new Core::Command(Core::Command::Action([this] { toggleSidebar(); }), this);
    signOut_ = new Core::Command(Core::Command::AsyncAction([this] { return SignOutAsync(); }), this);

    // Started only when everything exists: an event from the panel can lead to OnSectionChanged,
    // which uses the team, options, language and update models without testing them.
    support_->Start();
    network_->Start();
}

HomeViewModel::~HomeViewModel()
{
    Dispose();
}

QString HomeViewModel::GetInitials(const QString& name)
{
    // The same rule as the team's rows, so that the technician's badge and own row agree.
    return Workspace::TeamMemberItem::InitialsOf(name);
}

QString HomeViewModel::badgeText(int count)
{
    // A count without a label becomes a null string.
    return Workspace::CountBadge::Label(count).value_or(QString());
}

// A single request with an agent is enough to refuse; an empty list allows closing.
bool HomeViewModel::MayClose() const
{
    if (!support_)
        return true;
    for (const auto* item : support_->Requests()) {
        if (item->HasAgent())
            return false;
    }
    return true;
}

void HomeViewModel::SetSection(int section)
{
    if (section == section_ || disposed_)
        return;
    section_ = section;
    // The section's work starts before the signal, so whoever reacts to sectionChanged finds it
    // already under way.
    OnSectionChanged();
    Q_EMIT sectionChanged();
}

void HomeViewModel::showSection(int section)
{
    // Relies on Sessions being the lowest and Options the highest section value; a new section
    // outside that range would be ignored here.
    if (section < HomeSection::Sessions || section > HomeSection::Options)
        return;
    SetSection(section);
}

QString HomeViewModel::SectionTitle() const
{
    using Localization::ShellTexts;
    switch (section_) {
    case HomeSection::Devices:
        return ShellTexts::Devices();
    case HomeSection::Team:
        return ShellTexts::Team();
    case HomeSection::Network:
        return ShellTexts::Network();
    case HomeSection::Account:
        return ShellTexts::Account();
    case HomeSection::Options:
        return ShellTexts::Options();
    default:
        return ShellTexts::SessionsTitle();
    }
}

void HomeViewModel::OnSectionChanged()
{
    if (IsNetwork())
        network_->Shown();
    if (IsTeam()) {
        Core::FireAndForget(team_->RefreshAsync());
        team_->StartRefreshTimer();
    } else {
        // Runs for every other section, also when the timer was not running.
        team_->StopRefreshTimer();
    }
    if (IsOptions()) {
        Core::FireAndForget(options_->RefreshAsync());
        options_->StartTimer();
        Core::FireAndForget(cameraOptions_->RefreshAsync());
        cameraOptions_->StartTimer();
        // Whether a restart is allowed can change while another section is shown, so it is asked
        // again on entry; the installation below likewise.
        language_->RestartCommand()->SetEnabled(language_->CanRestart());
        updates_->refreshInstall();
    } else {
        options_->StopTimer();
        cameraOptions_->StopTimer();
    }
}

void HomeViewModel::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    // The manual choice was made for the other width and is dropped, so the sidebar follows its
    // default again.
    manualCollapsed_.reset();
    Q_EMIT isNarrowChanged();
    Q_EMIT sidebarChanged();
}

void HomeViewModel::toggleSidebar()
{
    // Stores the opposite of what is shown now, whether that came from the width or from an
    // earlier choice.
    manualCollapsed_ = !IsSidebarCollapsed();
    Q_EMIT sidebarChanged();
}

QString HomeViewModel::SidebarToggleTip() const
{
    return IsSidebarCollapsed() ? Localization::ShellTexts::ExpandMenu()
                                : Localization::ShellTexts::CollapseMenu();
}

// Keeps one registry entry for all device sessions together: added with the first, given up when
// none is left or the page is disposed.
void HomeViewModel::FollowDeviceSessions()
{
    if (disposed_ || !support_->HasDeviceSessions()) {
        deviceSessions_.reset();
        return;
    }
    if (deviceSessions_)
        return;
    // The registry may call after the panel is gone; the callback then finishes without doing
    // anything.
    QPointer<Workspace::SupportPanelViewModel> support = support_;
    deviceSessions_ = parts_.Sessions->Add(QStringLiteral("appareils"),
                                           [support](std::chrono::milliseconds limit) -> QCoro::Task<> {
                                               if (support)
                                                   co_await support->EndDeviceSessionsAsync(limit);
                                           });
}

QCoro::Task<> HomeViewModel::SignOutAsync()
{
    // The flag is not cleared here, so a second request during or after the first does nothing.
    if (signingOut_)
        co_return;
    signingOut_ = true;
    Q_EMIT isSigningOutChanged();
    const Core::OwnerWatch owner(this);
    // Kept here: the sign-in page that the sign-out shows disposes this page.
    const std::function<QCoro::Task<>()> signOut = parts_.SignOut;
    Core::TimeSource& time = *parts_.Time;
    Core::SessionRegistry& sessions = *parts_.Sessions;
    const std::int64_t started = time.GetTimestamp();
    // The views first: a view of a device session ends that session as it stops, so that only the device
    // sessions without a view are left to end here, and none is ended twice. Both while the technician's
    // tokens still open the server.
    if (const auto closeViews = parts_.CloseScreenViews) {
        co_await closeViews();
        if (owner.Gone())
            co_return;
    }
    // Units to milliseconds: 25,000,000 at 10,000,000 per second give 2500. The lower bound of 1
    // avoids a division by zero.
    const auto spent = std::chrono::milliseconds((time.GetTimestamp() - started) * 1000 /
                                                 std::max<std::int64_t>(time.TimestampFrequency(), 1));
    // Time spent on the views counts against the same limit: with a limit of 5 s and 2 s spent,
    // the sessions get 3 s. With nothing left they are not waited for and the sign-out goes ahead.
    if (const auto left = SignOutCloseLimit - spent;
        left > std::chrono::milliseconds::zero() && sessions.HasOpenSessions()) {
        co_await sessions.EndAllAsync(left);
        if (owner.Gone())
            co_return;
    }
    co_await signOut();
}

void HomeViewModel::Dispose()
{
    if (disposed_)
        return;
    // Set before the parts are disposed, so that signals they raise meanwhile neither change the
    // section nor register device sessions again.
    disposed_ = true;
    deviceSessions_.reset();
    support_->Dispose();
    network_->Dispose();
    team_->Dispose();
    options_->Dispose();
    cameraOptions_->Dispose();
}

} // namespace Tarnivex::App
