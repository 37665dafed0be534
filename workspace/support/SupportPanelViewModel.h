#pragma once

#include "ChatViewRequest.h"
#include "ComputerInfoAnswer.h"
#include "IncomingTransferViewModel.h"
#include "RestartAnswer.h"
#include "ScreenTransferActions.h"
#include "ScreenViewRequest.h"
#include "SupportDevicesLink.h"
#include "SupportRequestList.h"
#include "TransferColleagueViewModel.h"
#include "TransferDesk.h"
#include "TransferNotice.h"

#include "workspace/chat/SupportChat.h"
#include "workspace/devices/DevicesViewModel.h"
#include "workspace/devices/ObjectListModel.h"

#include "core/Command.h"
#include "core/Event.h"
#include "core/TimeSource.h"
#include "core/ViewModelBase.h"

#include "contracts/OptionFiles.h"
#include "contracts/SignInContracts.h"
#include "contracts/SupportContracts.h"
#include "localization/CodedText.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqml.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Tarnivex::Server {
class ApiClient;
class IChatHistoryStore;
class TechnicianHubClient;
} // namespace Tarnivex::Server

namespace Tarnivex::Session {
class FileLink;
}

namespace Tarnivex::Transport::Files {
class PartialReceipts;
}

namespace Tarnivex::Workspace {

class AdminCredentialsViewModel;
class ObjectListModel;
class SupportRemoteCommands;
class SupportRequestLinks;
class SupportRequestItemViewModel;
class SupportRequestSearch;
class WorkspaceConnection;

// What the support panel is built with; the home page composes it from the shell's services.
struct SupportPanelServices {
    std::shared_ptr<Server::ApiClient> Api;
    // The server's address (its endpoint's base address).
    QUrl ServerAddress;
    // A new, not yet started hub client of the signed-in technician.
    std::function<std::unique_ptr<Server::TechnicianHubClient>()> CreateHub;
    // Shared by every chat of the panel; may be null (nothing stored).
    std::shared_ptr<Server::IChatHistoryStore> ChatHistory;
    // The signed-in technician: the panel builds its devices section (`Devices`) for it, and takes the
    // technician's id from it.
    std::optional<Contracts::AppUserProfile> Profile;
    // The technician's id when no profile is given.
    QUuid TechnicianId;
    // The current sound settings; absent: the defaults.
    std::function<Contracts::AudioOptions()> Audio;
    // The monotonic clock of the countdowns and the panel's timers; null: the system's.
    Core::TimeSource* Time = nullptr;
    // The chat of each request; absent: workspace/chat's chat session (SupportChatSession).
    SupportChatFactory CreateChat;
    // The file link of a request whose agent is online; absent: the panel opens none.
    std::function<std::shared_ptr<Session::FileLink>(QUuid,
                                                     std::shared_ptr<Transport::Files::PartialReceipts>)>
        CreateFileLink;
    // Whether screens can be decoded on this system; absent: they can.
    std::function<bool()> ScreenDecodingAvailable;
    // What the panel asks of its devices section; filled from the section built for `Profile`. Without a
    // profile there is no section, and these functions (if any) stand in for it.
    SupportDevicesLink Devices;
};

// The technician's support workspace: the live list of support requests, merged from the hub's pushes and
// full reloads, the hub connection, the per-request chats and file links, and the actions on a request.
// Owned by the UI thread; the hub's handlers only capture their payload and post the work to it.
class SupportPanelViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page")
    Q_PROPERTY(bool isLive READ IsLive WRITE SetIsLive NOTIFY isLiveChanged FINAL)
    Q_PROPERTY(bool isLoaded READ IsLoaded NOTIFY isLoadedChanged FINAL)
    Q_PROPERTY(QString errorMessage READ ErrorMessage WRITE SetErrorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(
        QString noticeMessage READ NoticeMessage WRITE SetNoticeMessage NOTIFY noticeMessageChanged FINAL)
    Q_PROPERTY(bool isCreating READ IsCreating NOTIFY isCreatingChanged FINAL)
    Q_PROPERTY(int pendingCount READ PendingCount NOTIFY pendingCountChanged FINAL)
    Q_PROPERTY(int connectedCount READ ConnectedCount NOTIFY connectedCountChanged FINAL)
    Q_PROPERTY(int controlCount READ ControlCount NOTIFY controlCountChanged FINAL)
    Q_PROPERTY(QString searchText READ SearchText WRITE SetSearchText NOTIFY searchTextChanged FINAL)
    Q_PROPERTY(QString liveLabel READ LiveLabel NOTIFY liveLabelChanged FINAL)
    Q_PROPERTY(QString serverChipLabel READ ServerChipLabel NOTIFY serverChipLabelChanged FINAL)
    Q_PROPERTY(bool isReconnecting READ IsReconnecting NOTIFY serverChipLabelChanged FINAL)
    Q_PROPERTY(bool isEmpty READ IsEmpty NOTIFY isEmptyChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY hasErrorChanged FINAL)
    Q_PROPERTY(bool hasNotice READ HasNotice NOTIFY hasNoticeChanged FINAL)
    Q_PROPERTY(bool hasDeviceSessions READ HasDeviceSessions NOTIFY hasDeviceSessionsChanged FINAL)
    Q_PROPERTY(QString supportPageAddress READ SupportPageAddress CONSTANT FINAL)
    Q_PROPERTY(QString emptyHintValidity READ EmptyHintValidity CONSTANT FINAL)
    Q_PROPERTY(QString footerExpiry READ FooterExpiry CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* requests READ RequestList CONSTANT FINAL)
    Q_PROPERTY(int requestCount READ RequestCount NOTIFY requestCountChanged FINAL)
    // The requests the search shows, in the list's order.
    Q_PROPERTY(Tarnivex::Workspace::SupportRequestSearch* shownRequests READ ShownRequests CONSTANT FINAL)
    Q_MOC_INCLUDE("workspace/support/SupportRequestSearch.h")
    Q_PROPERTY(Tarnivex::Workspace::DevicesViewModel* devices READ Devices CONSTANT FINAL)
    Q_MOC_INCLUDE("workspace/support/SupportRequestItemViewModel.h")
    Q_PROPERTY(Tarnivex::Core::Command* dismissNoticeCommand READ DismissNoticeCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* createCodeCommand READ CreateCodeCommand CONSTANT FINAL)
    // Elevation, hand-over and invitations.
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* incomingTransfers READ IncomingTransfers CONSTANT FINAL)
    Q_PROPERTY(bool hasIncomingTransfers READ HasIncomingTransfers NOTIFY hasIncomingTransfersChanged FINAL)
public:
    // The ending of device sessions at exit.
    static constexpr std::chrono::seconds EndDeviceSessionsLimit{4};

    explicit SupportPanelViewModel(SupportPanelServices services, QObject* parent = nullptr);
    ~SupportPanelViewModel() override;

    // Once, after the home page subscribed to DeviceSessionStarted: the timer, the hub's loop and the first
    // reload.
    void Start();
    void Dispose() override;

    bool IsLive() const;
    void SetIsLive(bool value);
    bool IsLoaded() const { return isLoaded_; }
    const QString& ErrorMessage() const { return errorMessage_; }
    void SetErrorMessage(const QString& value);
    const QString& NoticeMessage() const { return noticeMessage_; }
    void SetNoticeMessage(const QString& value);
    bool IsCreating() const { return isCreating_; }
    int PendingCount() const { return requests_->PendingCount(); }
    int ConnectedCount() const { return requests_->ConnectedCount(); }
    int ControlCount() const { return requests_->ControlCount(); }
    const QString& SearchText() const { return requests_->SearchText(); }
    void SetSearchText(const QString& value);
    QString LiveLabel() const;
    // "connected" while live; before the first connection "connecting", after a loss "reconnecting".
    QString ServerChipLabel() const;
    // The hub's connection was up once and is not now.
    bool IsReconnecting() const;
    bool IsEmpty() const { return isLoaded_ && requests_->Size() == 0; }
    bool HasError() const { return !errorMessage_.isEmpty(); }
    bool HasNotice() const { return !noticeMessage_.isEmpty(); }
    bool HasDeviceSessions() const;
    QString SupportPageAddress() const;
    // The server's address as the customer types it: the host, and the port when not the scheme's own;
    // the scheme too unless it is https.
    static QString SupportPageAddressOf(const QUrl& server);
    static QString EmptyHintValidity();
    static QString FooterExpiry();

    // Newest first: a copy of the list as it stands.
    QList<SupportRequestItemViewModel*> Requests() const;
    // The same for the views: a row's changes touch only that row.
    ObjectListModel* RequestList() const { return requests_->Model(); }
    SupportRequestSearch* ShownRequests() const { return requests_->Shown(); }
    int RequestCount() const { return requests_->Size(); }
    SupportRequestItemViewModel* Find(const QUuid& id) const { return requests_->Find(id); }
    // The hub connection the workspace shares: its pushes, its state and its coalesced reloads.
    WorkspaceConnection& Connection() const { return *connection_; }
    // The devices section; null when the panel was built without a profile.
    DevicesViewModel* Devices() const { return devices_; }

    Core::Command* DismissNoticeCommand();
    Core::Command* CreateCodeCommand();

    // The card's actions, each on the row it is given (nothing for none): started, not awaited; each shows
    // its own progress and failure.
    Q_INVOKABLE void requestControl(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void saveNotes(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void cancel(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void openChat(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void viewScreen(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void requestAdmin(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void requestPermanent(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void removeGuest(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void cancelTransfer(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    Q_INVOKABLE void acceptTransfer(Tarnivex::Workspace::IncomingTransferViewModel* offer);
    Q_INVOKABLE void declineTransfer(Tarnivex::Workspace::IncomingTransferViewModel* offer);

    // Merges one record into the list; `pushed` for the hub's updates and the answers of the panel's own
    // operations, false for the entries of a full reload.
    void Apply(const Contracts::SupportRequestDto& request, bool pushed);
    // Drops a request and everything the panel holds for it; later records of it are ignored.
    void Close(const QUuid& requestId);
    // Reloads the list, the devices and the device tabs; coalesces calls made while one runs; never fails.
    QCoro::Task<void> ResynchronizeAsync();
    bool IsResynchronizing() const;
    void RefreshSummary();
    void Tick();

    // The text made fit to follow a colon inside a sentence.
    static QString InSentence(const QString& text);
    // The notice shown when a listed request ends, or none.
    static std::optional<QString> EndedNotice(const SupportRequestItemViewModel& item,
                                              const std::optional<Localization::CodedText>& reason);

    // The actions on a request.
    bool CanCreateCode() const { return !isCreating_; }
    QCoro::Task<void> CreateCodeAsync();
    QCoro::Task<void> RequestControlAsync(SupportRequestItemViewModel* item);
    QCoro::Task<void> SaveNotesAsync(SupportRequestItemViewModel* item);
    QCoro::Task<void> CancelAsync(SupportRequestItemViewModel* item);
    QCoro::Task<void> EndAsync(SupportRequestItemViewModel* item);
    QCoro::Task<ComputerInfoAnswer> ComputerInfoAsync(SupportRequestItemViewModel* item);
    QCoro::Task<QString> SecureAttentionAsync(SupportRequestItemViewModel* item);
    QCoro::Task<QString> LockSessionAsync(SupportRequestItemViewModel* item);
    QCoro::Task<RestartAnswer> RestartComputerAsync(SupportRequestItemViewModel* item);

    // The screen and chat views, and the device sessions.
    void OpenScreen(SupportRequestItemViewModel* item);
    void ViewScreen(SupportRequestItemViewModel* item) { OpenScreen(item); }
    void OpenChat(SupportRequestItemViewModel* item);
    ScreenTransferActions TransferActionsFor(SupportRequestItemViewModel* item);
    // The device list's connect call returned this request: list it, show it connecting, open its screen
    // as soon as it can be viewed.
    QCoro::Task<void> OpenDeviceSessionAsync(Contracts::SupportRequestDto request);
    // At exit: ends the technician's own device sessions on the server within the limit; never fails.
    QCoro::Task<void> EndDeviceSessionsAsync(std::chrono::milliseconds limit = EndDeviceSessionsLimit);

    // Elevation (ElevationOperations.cpp).
    QCoro::Task<void> RequestAdminAsync(SupportRequestItemViewModel* item);
    QCoro::Task<void> RequestPermanentAsync(SupportRequestItemViewModel* item);
    QCoro::Task<void> RequestElevationAsync(SupportRequestItemViewModel* item, QString mode);
    // Seals the credentials with the key the customer's computer published and sends them, then asks for
    // the elevation; none on success, else the text for the credentials window. The password is wiped
    // once sealed.
    QCoro::Task<std::optional<QString>> SealAndSendCredentialsAsync(QUuid requestId, QString user,
                                                                    std::optional<QString> domain,
                                                                    QString password, bool permanent);
    // The model of the administrator credentials window for a request, its sending bound to
    // SealAndSendCredentialsAsync; null for anything but a listed request's item.
    AdminCredentialsViewModel* CreateAdminCredentials(SupportRequestItemViewModel* item, bool permanent,
                                                      QObject* parent = nullptr);
    // The same for the view, which owns what it gets.
    Q_INVOKABLE Tarnivex::Workspace::AdminCredentialsViewModel*
    createAdminCredentials(Tarnivex::Workspace::SupportRequestItemViewModel* item, bool permanent);

    // Hand-over and invitations, forwarded to the transfer desk (TransferOperations.cpp). Each returns the
    // text to show ("" when the panel went away).
    QCoro::Task<std::optional<QString>> LoadColleaguesAsync(SupportRequestItemViewModel* item);
    // The same for the view, when a request's actions menu opens: started, not awaited; nothing for
    // anything but a listed request's item.
    Q_INVOKABLE void loadColleagues(Tarnivex::Workspace::SupportRequestItemViewModel* item);
    QCoro::Task<QString> OfferTransferAsync(TransferColleagueViewModel* colleague);
    QCoro::Task<QString> InviteColleagueAsync(TransferColleagueViewModel* colleague);
    QCoro::Task<QString> TakeGuestOutAsync(SupportRequestItemViewModel* item);
    QCoro::Task<void> RemoveGuestAsync(SupportRequestItemViewModel* item);
    QCoro::Task<QString> WithdrawTransferAsync(SupportRequestItemViewModel* item);
    QCoro::Task<void> CancelTransferAsync(SupportRequestItemViewModel* item);
    void OnTransferAnswered(const Contracts::SupportTransferAnswerDto& answer);
    void ReceiveTransfer(const Contracts::SupportTransferOfferDto& offer, bool isInvitation);
    void RemoveIncomingTransfer(const QUuid& requestId);
    QCoro::Task<void> AcceptTransferAsync(IncomingTransferViewModel* offer);
    QCoro::Task<void> DeclineTransferAsync(IncomingTransferViewModel* offer);
    // The colleagues' offers, newest first (IncomingTransferViewModel).
    ObjectListModel* IncomingTransfers() const;
    bool HasIncomingTransfers() const;

    // View events.
    Core::Event<const ScreenViewRequest&> ScreenViewRequested;
    Core::Event<const QUuid&> ScreenViewClosed;
    Core::Event<const QUuid&> ScreenViewReconnectRequested;
    Core::Event<const ChatViewRequest&> ChatViewRequested;
    Core::Event<const QUuid&> ChatViewClosed;
    Core::Event<> DeviceSessionStarted;
    Core::Event<> TransferOfferArrived;
    Core::Event<const TransferNotice&> TransferNoticeRaised;

Q_SIGNALS:
    void isLiveChanged();
    void isLoadedChanged();
    void errorMessageChanged();
    void noticeMessageChanged();
    void isCreatingChanged();
    void pendingCountChanged();
    void connectedCountChanged();
    void controlCountChanged();
    void searchTextChanged();
    void liveLabelChanged();
    void serverChipLabelChanged();
    void isEmptyChanged();
    void hasErrorChanged();
    void hasNoticeChanged();
    void hasDeviceSessionsChanged();
    void requestCountChanged();
    void hasIncomingTransfersChanged();

private:
    QCoro::Task<void> ResynchronizeOnceAsync();
    void SetIsLoaded(bool value);
    void SetIsCreating(bool value);
    void Insert(SupportRequestItemViewModel* item);
    void Remove(SupportRequestItemViewModel* item);
    void OnRequestsChanged(const QList<SupportRequestItemViewModel*>& removed);
    bool OpensByItself(const SupportRequestItemViewModel& item) const;
    void SubscribeHub();
    TransferDesk* CreateTransferDesk();
    void SubscribeTransfers();
    void ArmTick();
    // Whether a failure is a cancellation by the panel's disposal; a foreign cancellation and an
    // out-of-memory failure are thrown again.
    bool CancelledWithPanel(const std::exception_ptr& failure) const;
    // Words a failed action on the panel's error line, unless the panel's disposal caused it.
    void ShowFailure(const std::exception_ptr& failure);

    SupportPanelServices services_;
    Core::TimeSource& time_;
    std::stop_source stop_;
    // The requests this console made or took: codes it created, device sessions it opened, hand-overs and
    // invitations it accepted. Only these (and one joined as a guest) open their screen by themselves: the
    // server's list and pushes may carry a colleague's request too.
    QSet<QUuid> own_;
    SupportRequestList* requests_ = nullptr;
    SupportRemoteCommands* remoteCommands_ = nullptr;
    // The file links, partial downloads and stored conversations of the listed requests.
    SupportRequestLinks* links_ = nullptr;
    std::unique_ptr<WorkspaceConnection> connection_;
    DevicesViewModel* devices_ = nullptr;

    bool disposed_ = false;
    bool started_ = false;
    bool hadDeviceSessions_ = false;

    bool isLoaded_ = false;
    QString errorMessage_;
    QString noticeMessage_;
    bool isCreating_ = false;

    Core::Command* dismissNoticeCommand_ = nullptr;
    Core::Command* createCodeCommand_ = nullptr;
    // The hand-over and invitation offers, sent and received.
    TransferDesk* desk_ = nullptr;

    // The 1 s tick: two handles in turn, so that a tick never drops the handle of the timer that fires it.
    std::array<std::unique_ptr<Core::TimerHandle>, 2> tickTimers_;
    int tickSlot_ = 0;
    bool ticking_ = false;

    // Declared after what their handlers write into, so that they end first.
    std::vector<Core::Subscription> hubSubscriptions_;
    std::map<QUuid, std::vector<Core::Subscription>> itemSubscriptions_;
};

} // namespace Tarnivex::Workspace
