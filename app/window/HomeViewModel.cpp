#include "app/window/HomeViewModel.h"

#include "app/network/NetworkChanges.h"
#include "app/network/NetworkStatusViewModel.h"
#include "app/options/AppearanceOptionsStore.h"
#include "app/options/AppearanceOptionsViewModel.h"
#include "app/options/AudioOptionsStore.h"
#include "app/options/CameraChoices.h"
#include "app/options/CameraOptionsStore.h"
#include "app/options/CameraOptionsViewModel.h"
#include "app/options/LanguageOptionsViewModel.h"
#include "app/options/OptionsViewModel.h"
#include "app/options/ScreenOptionsStore.h"
#include "app/options/ScreenOptionsViewModel.h"
#include "app/shell/AppRestart.h"
#include "app/shell/AppServices.h"
#include "app/shell/ErrorLog.h"
#include "app/update/UpdateOptionsViewModel.h"
#include "app/window/DeferredChatHistoryStore.h"
#include "app/window/Navigator.h"
#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"
#include "localization/ShellTexts.h"
#include "server/http/ApiClient.h"
#include "session/FileLink.h"
#include "themes/ThemeManager.h"
#include "views/home/CountBadge.h"
#include "workspace/devices/DevicesViewModel.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"

#include <QLocale>

namespace Tarnivex::App {

HomeViewModel::HomeViewModel(Navigator& navigator, const Contracts::AppUserProfile& profile)
    : HomeViewModel(navigator, profile, Parts{})
{
}

HomeViewModel::HomeViewModel(Navigator& navigator, const Contracts::AppUserProfile& profile, Parts parts)
    : navigator_(navigator), displayName_(profile.DisplayName()), email_(profile.Email()),
      organizationName_(profile.OrganizationName()), roleLabel_(profile.RoleLabel()),
      fromDirectory_(profile.FromDirectory()),
      summary_(roleLabel_ + QStringLiteral(" · ") + organizationName_), initials_(GetInitials(displayName_))
{
    AppServices& services = navigator.Services();

    // The option files and the error log are the console's, shared with whatever else reads them.
    const LocalFiles& local = services.Local();
    options_ = new OptionsViewModel(local.Audio, AudioDevices::Shared(), Core::TimeSource::System(), this);
    screenOptions_ = new ScreenOptionsViewModel(local.Screen, this);
    appearance_ = new AppearanceOptionsViewModel(
        local.Appearance,
        [](const Contracts::AppearanceOptions& chosen) { Themes::ThemeManager::Current().Change(chosen); },
        this);
    // The system's cameras outlive every page: a listing on its worker may end after the page has gone.
    static SystemCameras systemCameras;
    CameraService* cameras = parts.Cameras ? parts.Cameras : &systemCameras;
    cameraOptions_ = new CameraOptionsViewModel(local.Camera, *cameras, Core::TimeSource::System(), this);

    // The protected history store needs the keyring, which answers later: until then nothing is stored.
    auto history = std::make_shared<DeferredChatHistoryStore>();
    Core::FireAndForget(DeferredChatHistoryStore::ResolveAsync(history, profile.Id()));

    Workspace::SupportPanelServices panel;
    panel.Api = services.SharedApi();
    panel.ServerAddress = services.Server().BaseAddress();
    panel.CreateHub = [&services] { return services.CreateTechnicianHub(); };
    panel.ChatHistory = history;
    panel.Profile = profile;
    // Each request whose agent is online gets its file link: files, voice and camera with the customer.
    panel.CreateFileLink = [api = services.SharedApi()](
                               QUuid request, std::shared_ptr<Transport::Files::PartialReceipts> receipts) {
        return std::make_shared<Session::FileLink>(api, request, std::move(receipts));
    };
    const OptionsViewModel* sound = options_;
    panel.Audio = [sound] { return sound->Current(); };
    support_ = new Workspace::SupportPanelViewModel(std::move(panel), this);

    const auto mayClose = [this] { return MayClose(); };
    Server::ApiClient* api = &services.Api();
    language_ = new LanguageOptionsViewModel(
        &services.ConsoleLanguage(),
        [api](std::optional<QString> tag) { return api->SetLanguageAsync(tag.value_or(QString())); },
        mayClose, parts.Restart ? parts.Restart : std::function<void()>(&AppRestart::Now), this);
    errorLog_ = local.Errors;
    updates_ = new UpdateOptionsViewModel(
        mayClose, parts.Close ? parts.Close : std::function<void()>(&AppRestart::Close), *errorLog_,
        std::make_shared<AppUpdate>(), this);

    const auto backToSessions = [this] { SetSection(HomeSection::Sessions); };
    deviceSessionStarted_ = support_->DeviceSessionStarted.Subscribe(backToSessions);
    transferOfferArrived_ = support_->TransferOfferArrived.Subscribe(backToSessions);
    connect(support_, &Workspace::SupportPanelViewModel::hasDeviceSessionsChanged, this,
            &HomeViewModel::FollowDeviceSessions);

    network_ = new NetworkStatusViewModel(navigator, Core::TimeSource::System());
    network_->setParent(this);
    team_ = new Workspace::TeamViewModel(services.SharedApi(), this);

    toggleSidebar_ = new Core::Command(Core::Command::Action([this] { toggleSidebar(); }), this);
    signOut_ = new Core::Command(Core::Command::AsyncAction([this] { return SignOutAsync(); }), this);

    support_->Start();
    network_->Start();
}

HomeViewModel::~HomeViewModel()
{
    Dispose();
}

QString HomeViewModel::GetInitials(const QString& name)
{
    QString initials;
    int taken = 0;
    for (const QString& piece : name.split(u' ', Qt::SkipEmptyParts)) {
        const QString word = piece.trimmed();
        if (word.isEmpty())
            continue;
        // The first character, surrogate pairs kept whole, upper-cased by the culture-independent rules.
        const qsizetype length = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        initials += word.left(length).toUpper();
        if (++taken == 2)
            break;
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

QString HomeViewModel::badgeText(int count)
{
    return Workspace::CountBadge::Label(count).value_or(QString());
}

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
    OnSectionChanged();
    Q_EMIT sectionChanged();
}

void HomeViewModel::showSection(int section)
{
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
        team_->StopRefreshTimer();
    }
    if (IsOptions()) {
        Core::FireAndForget(options_->RefreshAsync());
        options_->StartTimer();
        Core::FireAndForget(cameraOptions_->RefreshAsync());
        cameraOptions_->StartTimer();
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
    manualCollapsed_.reset();
    Q_EMIT isNarrowChanged();
    Q_EMIT sidebarChanged();
}

void HomeViewModel::toggleSidebar()
{
    manualCollapsed_ = !IsSidebarCollapsed();
    Q_EMIT sidebarChanged();
}

QString HomeViewModel::SidebarToggleTip() const
{
    return IsSidebarCollapsed() ? Localization::ShellTexts::ExpandMenu()
                                : Localization::ShellTexts::CollapseMenu();
}

void HomeViewModel::FollowDeviceSessions()
{
    if (disposed_ || !support_->HasDeviceSessions()) {
        deviceSessions_.reset();
        return;
    }
    if (deviceSessions_)
        return;
    QPointer<Workspace::SupportPanelViewModel> support = support_;
    deviceSessions_ = navigator_.Services().Sessions().Add(
        QStringLiteral("appareils"), [support](std::chrono::milliseconds limit) -> QCoro::Task<> {
            if (support)
                co_await support->EndDeviceSessionsAsync(limit);
        });
}

QCoro::Task<> HomeViewModel::SignOutAsync()
{
    signingOut_ = true;
    Q_EMIT isSigningOutChanged();
    Navigator& navigator = navigator_;
    // Shows the sign-in page, which disposes this page.
    co_await navigator.SignOutAsync();
}

void HomeViewModel::Dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    deviceSessions_.reset();
    support_->Dispose();
    network_->Dispose();
    team_->Dispose();
    options_->Dispose();
    cameraOptions_->Dispose();
}

} // namespace Tarnivex::App
