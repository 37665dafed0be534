/*
 * Drives the technician's support panel: it keeps the request list in step with the server and
 * turns the buttons of a row into server calls. Requests arrive through hub pushes, full reloads
 * and the answers to the panel's own calls, and these paths meet in Apply, which inserts, updates
 * or closes a row. Views are not called directly; the panel raises events that ask them to open,
 * close or reconnect. Actions are coroutines that check after their wait whether the panel still
 * exists. Start begins the connection and the one-second tick, and Dispose ends both for good.
 */
#include "SupportPanelViewModel.h"

#include "PlainSupportChat.h"
#include "SupportFailures.h"
#include "SupportRemoteCommands.h"
#include "SupportRequestItemViewModel.h"
#include "SupportRequestLinks.h"
#include "SupportRequestSearch.h"
#include "SupportRequestStatuses.h"

#include "workspace/chat/ScreenViewChat.h"
#include "workspace/chat/SupportChatSession.h"
#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/WorkspaceConnection.h"

#include "core/ErrorSink.h"
#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "server/http/ApiClient.h"
#include "server/http/AppApiException.h"
#include "server/http/SessionEndedException.h"
#include "server/hubclient/TechnicianHubClient.h"
#include "server/storage/IChatHistoryStore.h"
#include "session/ScreenViewer.h"

#include "contracts/Routes.h"
#include "localization/AppLanguage.h"
#include "localization/AuthTexts.h"
#include "localization/CurrentLanguage.h"
#include "localization/LoginTexts.h"
#include "localization/ReceivedTexts.h"
#include "localization/SessionsTexts.h"

#include <QPointer>

#include <algorithm>
#include <new>
#include <typeinfo>

namespace Tarnivex::Workspace {

using Localization::SessionsTexts;

namespace {

const QString Granted = QStringLiteral("granted");

// Runs a task nobody waits for: a cancellation ends it quietly, any other error is reported.
QCoro::Task<void> RunUnawaited(QCoro::Task<void> task)
{
    // The task is a parameter, so it lives in this coroutine's frame until it ends. A cancellation
    // that CancelledBy throws on, because the panel did not ask for it, stops here without a
    // report.
    try {
        co_await task;
    } catch (const Core::OperationCanceledException&) {
    } catch (...) {
        Core::UnexpectedErrors::ReportUi(std::current_exception());
    }
}

void Detach(QCoro::Task<void> task)
{
    (void)RunUnawaited(std::move(task));
}

// Disposes a hub client that nobody waits for, and keeps it alive until then.
template <class T> QCoro::Task<void> DisposeDetachedAsync(std::shared_ptr<T> owned)
{
    co_await owned->DisposeAsync();
}

// Stores a new value; false when it was already there.
template <class T> bool Change(T& field, const T& value)
{
    // Qt compares a null and an empty string as equal, so replacing one with the other counts as
    // no change and raises no signal in the setters that use this.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

// Throws when there is no API client, before anything is built. time_ is chosen from services_, so
// services_ must be initialised first. The order of the body matters too: the devices link has to
// be in services_ before SubscribeHub, which reads it.
SupportPanelViewModel::SupportPanelViewModel(SupportPanelServices services, QObject* parent)
    : Core::ViewModelBase(parent), services_(std::move(services)),
      time_(services_.Time ? *services_.Time : Core::TimeSource::System())
{
    if (!services_.Api)
        throw Core::ArgumentError("api");
    connection_ =
        std::make_unique<WorkspaceConnection>(services_.CreateHub ? services_.CreateHub() : nullptr);
    requests_ = new SupportRequestList(this);
    desk_ = CreateTransferDesk();
    remoteCommands_ = new SupportRemoteCommands(services_.Api, stop_.get_token(), this);
    links_ = new SupportRequestLinks(
        SupportRequestLinksServices{
            services_.CreateFileLink,
            [api = services_.Api](QUuid request,
                                  Contracts::List<std::optional<Contracts::ChatMessageDto>> messages,
                                  std::stop_token stop) {
                return api->SyncChatHistoryAsync(request, std::move(messages), std::move(stop));
            },
            services_.ChatHistory,
            [this](const QUuid& id) -> SupportChat* {
                // The links look a chat up by request id at each use instead of holding it, so a
                // row that has gone gives null.
                SupportRequestItemViewModel* item = Find(id);
                return item ? &item->Chat() : nullptr;
            },
            stop_.get_token()},
        this);
    // Only a panel with a profile gets a devices section, whose link then replaces one supplied by
    // the caller. The section receives the address of the profile inside services_, so that value
    // must stay in place while the section lives.
    if (services_.Profile) {
        services_.TechnicianId = services_.Profile->Id();
        devices_ = new DevicesViewModel(
            services_.Api, &*services_.Profile,
            [this](Contracts::SupportRequestDto request) {
                return OpenDeviceSessionAsync(std::move(request));
            },
            stop_.get_token(), time_, this);
        services_.Devices = SupportDevicesLink::Of(*devices_);
    }
    SubscribeHub();
    SubscribeTransfers();
}

SupportPanelViewModel::~SupportPanelViewModel()
{
    Dispose();
}

void SupportPanelViewModel::SubscribeHub()
{
    // The connection raises its pushes on this thread, and none after its disposal.
    WorkspaceConnection& hub = *connection_;
    connect(&hub, &WorkspaceConnection::liveChanged, this, [this] {
        Q_EMIT isLiveChanged();
        Q_EMIT liveLabelChanged();
        Q_EMIT serverChipLabelChanged();
    });
    connect(requests_, &SupportRequestList::pendingCountChanged, this,
            &SupportPanelViewModel::pendingCountChanged);
    connect(requests_, &SupportRequestList::connectedCountChanged, this,
            &SupportPanelViewModel::connectedCountChanged);
    connect(requests_, &SupportRequestList::controlCountChanged, this,
            &SupportPanelViewModel::controlCountChanged);
    connect(requests_, &SupportRequestList::searchTextChanged, this,
            &SupportPanelViewModel::searchTextChanged);
    // A reload: the request list first, then the devices and their tabs.
    hub.AddReloadStep([this] { return ResynchronizeOnceAsync(); });
    // Follow appends its own reload steps, so calling it before the line above would load the
    // devices ahead of the requests.
    for (Core::Subscription& subscription :
         services_.Devices.Follow(hub, [](QCoro::Task<void> task) { Detach(std::move(task)); }))
        hubSubscriptions_.push_back(std::move(subscription));
    // A push is applied with the pushed flag, which stamps the row as newer than a reload already
    // under way.
    hubSubscriptions_.push_back(
        hub.RequestUpdated.Subscribe([this](const Contracts::SupportRequestDto& r) { Apply(r, true); }));
    hubSubscriptions_.push_back(
        hub.ChatMessageReceived.Subscribe([this](const Contracts::ChatMessageDto& message) {
            if (SupportRequestItemViewModel* item = Find(message.RequestId()))
                item->Chat().Receive(message);
        }));
}

void SupportPanelViewModel::Start()
{
    if (started_ || disposed_)
        return;
    started_ = true;
    // Set before ArmTick, which refuses to start a timer while this is false.
    ticking_ = true;
    ArmTick();
    connection_->Start();
    Detach(ResynchronizeAsync());
}

void SupportPanelViewModel::ArmTick()
{
    // The callback arms the next timer after its work, so ticks follow one another instead of
    // overlapping. While the timer in slot 0 runs its callback, the next goes to slot 1, then back
    // to 0, so a callback does not destroy the timer it is running in.
    if (!ticking_)
        return;
    // The other slot's timer has fired or was never started: replacing it drops no running tick.
    tickSlot_ = 1 - tickSlot_;
    QPointer<SupportPanelViewModel> self(this);
    tickTimers_[tickSlot_] = time_.StartTimer(std::chrono::seconds(1), [self] {
        if (!self || !self->ticking_)
            return;
        self->Tick();
        self->ArmTick();
    });
}

void SupportPanelViewModel::Dispose()
{
    if (disposed_)
        return;
    // Raised first, so that Apply and a reload that resumes from here on leave the list alone. The
    // desk, the ticks and the links then stop in that order, and after them the token cancels the
    // server calls still waiting.
    disposed_ = true;
    desk_->Dispose();
    ticking_ = false;
    for (auto& timer : tickTimers_)
        timer.reset();
    links_->Dispose();
    stop_.request_stop();
    // What the hub posted before finds the connection disposed; nothing new reaches the panel.
    connection_->Dispose();
    hubSubscriptions_.erase(hubSubscriptions_.begin(), hubSubscriptions_.end());
}

// Properties.

bool SupportPanelViewModel::IsLive() const
{
    return connection_->IsLive();
}

void SupportPanelViewModel::SetIsLive(bool value)
{
    connection_->SetIsLive(value);
}

bool SupportPanelViewModel::IsReconnecting() const
{
    return connection_->IsReconnecting();
}

void SupportPanelViewModel::SetIsLoaded(bool value)
{
    if (!Change(isLoaded_, value))
        return;
    Q_EMIT isLoadedChanged();
    Q_EMIT isEmptyChanged();
}

void SupportPanelViewModel::SetErrorMessage(const QString& value)
{
    if (!Change(errorMessage_, value))
        return;
    Q_EMIT errorMessageChanged();
    Q_EMIT hasErrorChanged();
}

void SupportPanelViewModel::SetNoticeMessage(const QString& value)
{
    if (!Change(noticeMessage_, value))
        return;
    Q_EMIT noticeMessageChanged();
    Q_EMIT hasNoticeChanged();
}

void SupportPanelViewModel::SetIsCreating(bool value)
{
    if (!Change(isCreating_, value))
        return;
    Q_EMIT isCreatingChanged();
    // The command may not exist yet; CreateCodeCommand sets this state itself when it makes it.
    if (createCodeCommand_)
        createCodeCommand_->SetEnabled(CanCreateCode());
}

void SupportPanelViewModel::SetSearchText(const QString& value)
{
    requests_->SetSearchText(value);
}

QString SupportPanelViewModel::LiveLabel() const
{
    return connection_->LiveLabel();
}

QString SupportPanelViewModel::ServerChipLabel() const
{
    return connection_->ChipLabel();
}

bool SupportPanelViewModel::HasDeviceSessions() const
{
    const QList<SupportRequestItemViewModel*> items = Requests();
    return std::any_of(items.begin(), items.end(),
                       [](const SupportRequestItemViewModel* item) { return item->IsDeviceSession(); });
}

QString SupportPanelViewModel::SupportPageAddress() const
{
    return SupportPageAddressOf(services_.ServerAddress);
}

QString SupportPanelViewModel::SupportPageAddressOf(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return QString(u""_qs);
    const QString scheme = address.scheme();
    // A port is written only when it differs from the scheme's default: https on 443 and http on
    // 80 leave it out, http on 8080 keeps it. Other schemes have no default here, so a given port
    // is kept.
    const int defaultPort = scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
    QString authority = address.host(QUrl::FullyEncoded);
    // QUrl returns an IPv6 host without its brackets; they are put back so its colons cannot be
    // read as the start of a port.
    if (authority.contains(u':'))
        authority = u'[' + authority + u']';
    if (const int port = address.port(); port != -1 && port != defaultPort)
        authority += u':' + QString::number(port);
    // https is taken as understood and left out. A host named desk gives just desk over https on
    // 443, but the scheme, desk and :8080 over http on 8080.
    return scheme == u"https" ? authority : scheme + u"://"_qs + authority;
}

QString SupportPanelViewModel::EmptyHintValidity()
{
    return SessionsTexts::EmptyHintValidity(10);
}

QString SupportPanelViewModel::FooterExpiry()
{
    return SessionsTexts::FooterExpiry(10);
}

QList<SupportRequestItemViewModel*> SupportPanelViewModel::Requests() const
{
    return requests_->Items();
}

// Commands.

Core::Command* SupportPanelViewModel::DismissNoticeCommand()
{
    if (!dismissNoticeCommand_)
        dismissNoticeCommand_ =
            new Core::Command(Core::Command::Action([this] { SetNoticeMessage(QString()); }), this);
    return dismissNoticeCommand_;
}

Core::Command* SupportPanelViewModel::CreateCodeCommand()
{
    if (!createCodeCommand_) {
        createCodeCommand_ =
            new Core::Command(Core::Command::AsyncAction([this] { return CreateCodeAsync(); }), this);
        createCodeCommand_->SetEnabled(CanCreateCode());
    }
    return createCodeCommand_;
}

namespace {

// Stands in for the end call when a screen window closes after its row or the panel has gone.
QCoro::Task<void> Nothing()
{
    co_return;
}

} // namespace

// The card's actions.

void SupportPanelViewModel::requestControl(SupportRequestItemViewModel* item)
{
    // A null row or offer is ignored in this slot and the ones below. The server actions run
    // detached because the view does not wait for them; errors they let out end in RunUnawaited.
    if (item)
        Detach(RequestControlAsync(item));
}

void SupportPanelViewModel::saveNotes(SupportRequestItemViewModel* item)
{
    if (item)
        Detach(SaveNotesAsync(item));
}

void SupportPanelViewModel::cancel(SupportRequestItemViewModel* item)
{
    if (item)
        Detach(CancelAsync(item));
}

void SupportPanelViewModel::openChat(SupportRequestItemViewModel* item)
{
    if (item)
        OpenChat(item);
}

void SupportPanelViewModel::viewScreen(SupportRequestItemViewModel* item)
{
    if (item)
        ViewScreen(item);
}

void SupportPanelViewModel::requestAdmin(SupportRequestItemViewModel* item)
{
    if (item)
        Detach(RequestAdminAsync(item));
}

void SupportPanelViewModel::requestPermanent(SupportRequestItemViewModel* item)
{
    if (item)
        Detach(RequestPermanentAsync(item));
}

void SupportPanelViewModel::removeGuest(SupportRequestItemViewModel* item)
{
    if (item)
        Detach(RemoveGuestAsync(item));
}

void SupportPanelViewModel::cancelTransfer(SupportRequestItemViewModel* item)
{
    if (item)
        Detach(CancelTransferAsync(item));
}

void SupportPanelViewModel::acceptTransfer(IncomingTransferViewModel* offer)
{
    if (offer)
        Detach(AcceptTransferAsync(offer));
}

void SupportPanelViewModel::declineTransfer(IncomingTransferViewModel* offer)
{
    if (offer)
        Detach(DeclineTransferAsync(offer));
}

// The list.

void SupportPanelViewModel::Insert(SupportRequestItemViewModel* item)
{
    requests_->Insert(item);
    OnRequestsChanged({});
}

void SupportPanelViewModel::Remove(SupportRequestItemViewModel* item)
{
    // A row already out of the list is left alone, so its close events are not raised twice.
    if (!Find(item->Id()))
        return;
    itemSubscriptions_.erase(item->Id());
    // The list lets the item go once control returns to the event loop, after the views heard of it.
    requests_->Remove(item);
    OnRequestsChanged({item});
}

void SupportPanelViewModel::OnRequestsChanged(const QList<SupportRequestItemViewModel*>& removed)
{
    Q_EMIT requestCountChanged();
    for (SupportRequestItemViewModel* item : removed) {
        // A row that leaves the list takes its screen and chat views with it. The item is still
        // alive here, so its id can be read.
        ScreenViewClosed.Raise(item->Id());
        ChatViewClosed.Raise(item->Id());
    }
    Q_EMIT isEmptyChanged();
    // hadDeviceSessions_ holds the last answer announced: going from one device session to two
    // raises nothing, from one to none does.
    if (Change(hadDeviceSessions_, HasDeviceSessions()))
        Q_EMIT hasDeviceSessionsChanged();
    RefreshSummary();
}

// Brings one request from the server into the list. A closed status removes the row, a known id
// updates it and an unknown id creates it with its chat. Views are then asked to open, close or
// reconnect according to what changed, so the order is fixed: read the old state, update, compare.
void SupportPanelViewModel::Apply(const Contracts::SupportRequestDto& request, bool pushed)
{
    // An id marked closed stays closed: a late push cannot bring the row back.
    if (disposed_ || requests_->IsClosed(request.Id()))
        return;
    SupportRequestItemViewModel* item = Find(request.Id());
    const bool existed = item != nullptr;
    // Update changes the row in place, so the old values are read beforehand. A new row counts as
    // neither granted nor online.
    const bool wasGranted = existed && item->Control() == Granted;
    const SupportRequestLinks::Before before = SupportRequestLinks::Before::Of(item);
    const bool wasOnline = existed && item->IsAgentOnline();

    if (SupportRequestStatuses::IsClosed(request.Status())) {
        // The notice takes its name from the row, so it is made before Close removes the row; a
        // request that was not listed ends without one.
        if (item)
            if (auto notice = EndedNotice(*item, SupportRequestStatuses::EndText(request)))
                SetNoticeMessage(*notice);
        Close(request.Id());
        return;
    }

    if (item) {
        item->Update(request);
        requests_->Updated(item);
    } else {
        // The microphone setting is passed as a function that asks for the audio options at each
        // call, so it is not fixed when the chat is made.
        SupportChatContext context{services_.Api, request.Id(), services_.ChatHistory,
                                   [audio = services_.Audio] {
                                       return audio ? audio().MicrophoneAtStart()
                                                    : Contracts::AudioOptions::Default().MicrophoneAtStart();
                                   },
                                   services_.TechnicianId};
        // A missing factory, or one that returns null, leads to the standard chat session.
        std::unique_ptr<SupportChat> chat = services_.CreateChat ? services_.CreateChat(context) : nullptr;
        if (!chat)
            chat = std::make_unique<SupportChatSession>(context);
        item = new SupportRequestItemViewModel(request, std::move(chat), time_, this);
        QPointer<SupportRequestItemViewModel> watched(item);
        itemSubscriptions_[request.Id()].push_back(item->Chat().AttentionNeeded.Subscribe([this, watched] {
            if (watched)
                ChatViewRequested.Raise(ChatViewRequest{watched.data(), false});
        }));
        Insert(item);
    }

    // A reload compares this stamp with the one it noted at its start, to tell which of the two
    // knows the newer state.
    if (pushed)
        requests_->StampPushed(*item);

    const bool grantedNow = item->Control() == Granted;
    // Opening needs a change from not granted to granted on a row known before. A row already
    // granted when first seen opens nothing here, which keeps the first reload from opening
    // windows for running sessions.
    if (grantedNow && existed && !wasGranted && item->IsScreenAllowed() && OpensByItself(*item))
        OpenScreen(item);
    else if (wasGranted && !grantedNow)
        ScreenViewClosed.Raise(item->Id());
    // OpenDeviceSessionAsync leaves this raised when the screen was not allowed yet. It is lowered
    // before opening, so later updates do not open the screen again.
    if (item->OpenScreenWhenAllowed && item->IsScreenAllowed()) {
        item->OpenScreenWhenAllowed = false;
        OpenScreen(item);
    }

    // The agent came back on a row already known, so a screen view left open is asked to connect
    // again.
    if (existed && !wasOnline && item->IsAgentOnline())
        ScreenViewReconnectRequested.Raise(item->Id());
    links_->Updated(*item, before);
    RefreshSummary();
}

bool SupportPanelViewModel::OpensByItself(const SupportRequestItemViewModel& item) const
{
    // A screen opens without a click for requests noted in own_, such as a code created here or a
    // device session opened here, and for those joined as a guest.
    return own_.contains(item.Id()) || item.IsGuest();
}

void SupportPanelViewModel::Close(const QUuid& requestId)
{
    // Marked first: from here on Apply ignores the id, whatever the steps below set off. The links
    // go before the row, as their chat lookup needs it in the list.
    requests_->MarkClosed(requestId);
    own_.remove(requestId);
    links_->Close(requestId);
    if (SupportRequestItemViewModel* item = Find(requestId))
        Remove(item);
}

QCoro::Task<void> SupportPanelViewModel::ResynchronizeAsync()
{
    return connection_->ReloadAsync();
}

bool SupportPanelViewModel::IsResynchronizing() const
{
    return connection_->IsReloading();
}

QCoro::Task<void> SupportPanelViewModel::ResynchronizeOnceAsync()
{
    const Core::OwnerWatch owner(this);
    // The stamp is noted before the server is asked. A row pushed while the answer is on its way
    // gets a higher stamp and is newer than the answer: with 7 noted here, a row stamped 8 is
    // neither closed nor overwritten below, while one stamped 5 can be.
    const std::int64_t snapshot = requests_->LastStamp();
    auto outcome =
        co_await AttemptAsync([&] { return services_.Api->ListSupportRequestsAsync(stop_.get_token()); });
    // Checked before a member is touched: the panel may have been destroyed during the wait.
    if (owner.Gone())
        co_return;
    // A failed reload leaves the rows, the loaded flag and the stored chats as they are.
    if (outcome.Failure) {
        ShowFailure(outcome.Failure);
        co_return;
    }
    const auto& answer = *outcome.Value;
    if (disposed_)
        co_return;
    QSet<QUuid> listed;
    if (answer)
        for (const auto& request : *answer)
            if (request)
                listed.insert(request->Id());
    // Close removes rows from the list, so the loop runs over a copy.
    const QList<SupportRequestItemViewModel*> current = Requests();
    for (SupportRequestItemViewModel* item : current)
        if (!listed.contains(item->Id()) && item->Stamp <= snapshot)
            Close(item->Id());
    // Entries are applied from last to first, so the answer's first request is the last one
    // inserted. They are applied as not pushed, since a reload must not make a row look newer than
    // a push.
    if (answer)
        for (auto it = answer->rbegin(); it != answer->rend(); ++it) {
            if (!*it)
                continue;
            const SupportRequestItemViewModel* item = Find((*it)->Id());
            if (!item || item->Stamp <= snapshot)
                Apply(**it, false);
        }
    if (services_.ChatHistory) {
        QSet<QUuid> open;
        for (const SupportRequestItemViewModel* item : Requests())
            open.insert(item->Id());
        // Runs once the answer has been applied, so open holds the requests still listed; the
        // stored chats of others are deleted.
        services_.ChatHistory->DeleteAllExcept(open);
    }
    SetIsLoaded(true);
    SetErrorMessage(QString());
}

void SupportPanelViewModel::RefreshSummary()
{
    requests_->RefreshSummary();
}

void SupportPanelViewModel::Tick()
{
    // Remove changes the list, so a copy is walked. A row whose tick returns false goes without
    // Close, so its id is not marked closed and its links are not closed by this step.
    const QList<SupportRequestItemViewModel*> current = Requests();
    for (SupportRequestItemViewModel* item : current)
        if (!item->Tick())
            Remove(item);
    desk_->Tick();
}

// Messages.

QString SupportPanelViewModel::InSentence(const QString& text)
{
    if (text.isEmpty())
        return text;
    const Localization::AppLanguage* language =
        Localization::AppLanguage::FromTag(Localization::CurrentLanguage::UiCultureName());
    // German nouns keep their capital wherever they stand, and the first word may be one.
    if (language == &Localization::AppLanguage::German())
        return text;
    const QLocale culture(Localization::CurrentLanguage::UiCultureName());
    // The first character, a surrogate pair kept whole.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return culture.toLower(text.left(first)) + text.mid(first);
}

// Words the notice for a row whose request has ended, or returns none when there is nothing to
// say. The reason may be missing, coded, or plain text without a code.
std::optional<QString>
SupportPanelViewModel::EndedNotice(const SupportRequestItemViewModel& item,
                                   const std::optional<Localization::CodedText>& reason)
{
    const QString name =
        item.MachineName().isEmpty() ? SessionsTexts::CodeName(item.CodeLabel()) : item.MachineName();
    // Three cases read as an agent that could not be reached: no reason, the matching code, and an
    // uncoded reason with this exact French text.
    const bool unreachable = !reason || reason->Code() == u"end_agent_unreachable" ||
                             (reason->Code().isEmpty() && reason->Text() == u"Agent injoignable");
    // While connecting, this means the attempt was given up. Otherwise a missing reason gives no
    // notice, and an unreachable agent is worded like other endings.
    if (unreachable && item.IsConnecting())
        return SessionsTexts::ConnectionAbandoned(name);
    if (!reason)
        return std::nullopt;
    const QString rendered = Localization::ReceivedTexts::Render(*reason);
    if (rendered.isEmpty())
        return std::nullopt;
    return SessionsTexts::SessionEnded(name, InSentence(rendered));
}

bool SupportPanelViewModel::CancelledWithPanel(const std::exception_ptr& failure) const
{
    return CancelledBy(failure, stop_.get_token());
}

void SupportPanelViewModel::ShowFailure(const std::exception_ptr& failure)
{
    // A cancellation by the panel's own token shows nothing. One from elsewhere is thrown on by
    // CancelledWithPanel and leaves the calling action, so actions lower their busy flags before
    // calling this.
    if (failure && !CancelledWithPanel(failure))
        SetErrorMessage(DescribeFailure(failure));
}

// Actions. Each server call carries the panel's token; a cancellation by the panel's disposal ends an
// action silently, any other failure is described; a busy flag raised at the start is lowered at the end.

QCoro::Task<void> SupportPanelViewModel::CreateCodeAsync()
{
    // The watch lives in the coroutine frame and not in the panel, so it can be asked after the
    // panel has been destroyed.
    const Core::OwnerWatch owner(this);
    SetIsCreating(true);
    SetErrorMessage(QString());
    auto created =
        co_await AttemptAsync([&] { return services_.Api->CreateSupportRequestAsync(stop_.get_token()); });
    if (owner.Gone())
        co_return;
    SetIsCreating(false);
    if (created.Value) {
        // Noted as the technician's own before the row exists. Applying it as pushed stamps it, so
        // a reload that asked the server before the code was made does not close the row as
        // unlisted.
        own_.insert(created.Value->Id());
        Apply(*created.Value, true);
    } else {
        ShowFailure(created.Failure);
    }
}

QCoro::Task<void> SupportPanelViewModel::RequestControlAsync(SupportRequestItemViewModel* item)
{
    const Core::OwnerWatch owner(this);
    // The row can leave the list and be deleted during the wait, so it is reached through a weak
    // pointer afterwards.
    QPointer<SupportRequestItemViewModel> row(item);
    SetErrorMessage(QString());
    item->SetIsBusy(true);
    const std::exception_ptr failure =
        (co_await AttemptAsync([&] {
            return services_.Api->RequestControlAsync(item->Id(), stop_.get_token());
        })).Failure;
    if (owner.Gone())
        co_return;
    if (row)
        row->SetIsBusy(false);
    ShowFailure(failure);
}

QCoro::Task<void> SupportPanelViewModel::SaveNotesAsync(SupportRequestItemViewModel* item)
{
    const Core::OwnerWatch owner(this);
    QPointer<SupportRequestItemViewModel> row(item);
    // A failed save is shown on the row itself, not in the panel's error line.
    item->SetNotesStatus(QString());
    item->SetIsSavingNotes(true);
    const std::exception_ptr failure =
        (co_await AttemptAsync([&] {
            return services_.Api->SetSupportNotesAsync(item->Id(), item->NotesDraft(), stop_.get_token());
        })).Failure;
    if (owner.Gone() || !row)
        co_return;
    // Lowered before the failure is looked at: a failure thrown on must not leave the notes locked.
    row->SetIsSavingNotes(false);
    if (!failure)
        row->NotesWereSaved();
    else if (!CancelledWithPanel(failure))
        row->SetNotesStatus(SessionsTexts::NotesNotSaved(DescribeFailure(failure)));
}

QCoro::Task<void> SupportPanelViewModel::CancelAsync(SupportRequestItemViewModel* item)
{
    // Without an agent the request ends at once. With one, the row's confirmation is asked, and
    // this press counts only if Click returns true.
    if (!item->HasAgent() || item->CloseConfirmation()->Click())
        co_await EndAsync(item);
}

QCoro::Task<void> SupportPanelViewModel::EndAsync(SupportRequestItemViewModel* item)
{
    const Core::OwnerWatch owner(this);
    QPointer<SupportRequestItemViewModel> row(item);
    // Copied before the wait, as the row may be gone when Close needs the id.
    const QUuid id = item->Id();
    SetErrorMessage(QString());
    item->SetIsBusy(true);
    // A guest only leaves the request, which stays with its host; for anyone else the request
    // itself is cancelled.
    const bool guest = item->IsGuest();
    const std::exception_ptr failure =
        (co_await AttemptAsync([&] {
            return guest ? services_.Api->RemoveGuestAsync(id, stop_.get_token())
                         : services_.Api->CancelSupportRequestAsync(id, stop_.get_token());
        })).Failure;
    if (owner.Gone())
        co_return;
    if (row)
        row->SetIsBusy(false);
    // A request the server no longer knows counts as ended, so its row is closed as after a
    // success.
    if (!failure || HasErrorCode(failure, "not_found"))
        Close(id);
    else
        ShowFailure(failure);
}

QCoro::Task<ComputerInfoAnswer> SupportPanelViewModel::ComputerInfoAsync(SupportRequestItemViewModel* item)
{
    co_return co_await remoteCommands_->ComputerInfoAsync(item->Id());
}

QCoro::Task<QString> SupportPanelViewModel::SecureAttentionAsync(SupportRequestItemViewModel* item)
{
    co_return co_await remoteCommands_->SecureAttentionAsync(item->Id());
}

QCoro::Task<QString> SupportPanelViewModel::LockSessionAsync(SupportRequestItemViewModel* item)
{
    co_return co_await remoteCommands_->LockSessionAsync(item->Id());
}

QCoro::Task<RestartAnswer> SupportPanelViewModel::RestartComputerAsync(SupportRequestItemViewModel* item)
{
    co_return co_await remoteCommands_->RestartComputerAsync(item->Id());
}

// The screen and chat views, and the device sessions.

void SupportPanelViewModel::OpenScreen(SupportRequestItemViewModel* item)
{
    const bool decoding = services_.ScreenDecodingAvailable ? services_.ScreenDecodingAvailable() : true;
    if (!decoding) {
        SetErrorMessage(SessionsTexts::ScreenUnsupported());
        return;
    }
    // With nobody to open the window, the request is not built.
    if (!ScreenViewRequested.HasSubscribers())
        return;
    const bool guest = item->IsGuest();
    QPointer<SupportRequestItemViewModel> row(item);
    QPointer<SupportPanelViewModel> panel(this);
    // A function outliving its row or the panel answers as if the panel went away.
    const auto bind = [&](const char* operation, auto run, auto gone) {
        using Result = decltype(gone());
        // The bound function holds weak pointers by value and checks them at each call. Result
        // comes from gone, so both branches return the same type.
        return BoundAction<Result()>(operation, item, [panel, row, run, gone]() -> Result {
            if (!panel || !row)
                return gone();
            return run(*panel, row.data());
        });
    };
    ScreenViewRequest request;
    request.RequestId = item->Id();
    request.Title = item->IsDeviceSession()
                        ? SessionsTexts::ScreenTitlePermanent(item->MachineName())
                        : SessionsTexts::ScreenTitleCode(item->MachineName(), item->CodeLabel());
    // The viewer is built from copies of the API client pointer and the id, so making one does not
    // need the row. The clock is passed by address and must still exist then.
    request.CreateViewer = BoundAction<std::shared_ptr<Session::ScreenViewer>()>(
        "CreateViewer", item, [api = services_.Api, id = item->Id(), time = &time_] {
            return std::make_shared<Session::ScreenViewer>(api, id, *time);
        });
    request.Chat = ScreenViewChat::For(qobject_cast<ChatSessionViewModel*>(item->Chat().ViewModel()));
    // Closing the window ends a device session the technician holds. A session started with a code
    // gets no such action, and a guest must not end the host's.
    if (item->IsDeviceSession() && !guest)
        request.EndWhenClosed = bind(
            "EndAsync",
            [](SupportPanelViewModel& p, SupportRequestItemViewModel* i) { return p.EndAsync(i); },
            [] { return Nothing(); });
    if (!guest) {
        request.Restart = bind(
            "RestartComputerAsync",
            [](SupportPanelViewModel& p, SupportRequestItemViewModel* i) {
                return p.RestartComputerAsync(i);
            },
            []() -> QCoro::Task<RestartAnswer> {
                co_return RestartAnswer{false, QString(u""_qs)};
            });
        request.Lock = bind(
            "LockSessionAsync",
            [](SupportPanelViewModel& p, SupportRequestItemViewModel* i) { return p.LockSessionAsync(i); },
            []() -> QCoro::Task<QString> { co_return QString(u""_qs); });
        // The secure attention sequence belongs to Windows, so it is not offered for a Linux
        // agent.
        if (!item->IsLinuxAgent())
            request.SecureAttention = bind(
                "SecureAttentionAsync",
                [](SupportPanelViewModel& p, SupportRequestItemViewModel* i) {
                    return p.SecureAttentionAsync(i);
                },
                []() -> QCoro::Task<QString> { co_return QString(u""_qs); });
        request.ComputerInfo = bind(
            "ComputerInfoAsync",
            [](SupportPanelViewModel& p, SupportRequestItemViewModel* i) { return p.ComputerInfoAsync(i); },
            []() -> QCoro::Task<ComputerInfoAnswer> { co_return ComputerInfoAnswer{}; });
        request.Transfer = TransferActionsFor(item);
    }
    request.MachineName = item->MachineName();
    request.IsLinuxAgent = item->IsLinuxAgent();
    request.ClientSoundAtStart = services_.Audio ? services_.Audio().ClientSoundAtStart()
                                                 : Contracts::AudioOptions::Default().ClientSoundAtStart();
    ScreenViewRequested.Raise(request);
}

void SupportPanelViewModel::OpenChat(SupportRequestItemViewModel* item)
{
    if (ChatViewRequested.HasSubscribers())
        ChatViewRequested.Raise(ChatViewRequest{item, true});
}

// Builds what the screen window needs to pass a request on or invite a colleague, through three
// small factories: read for values of the row, act for calls on the row, withColleague for calls
// on the colleague picked in the window.
ScreenTransferActions SupportPanelViewModel::TransferActionsFor(SupportRequestItemViewModel* item)
{
    // A function outliving its row or the panel answers as if the panel went away.
    QPointer<SupportRequestItemViewModel> row(item);
    QPointer<SupportPanelViewModel> panel(this);
    const auto read = [&](const char* operation, auto get) {
        return BoundAction<std::optional<QString>()>(operation, item, [row, get]() -> std::optional<QString> {
            if (!row)
                return std::nullopt;
            return get(*row);
        });
    };
    const auto act = [&](const char* operation, auto run) {
        return BoundAction<QCoro::Task<QString>()>(operation, item,
                                                   [panel, row, run]() -> QCoro::Task<QString> {
                                                       if (!panel || !row)
                                                           co_return QString(u""_qs);
                                                       // panel and row are read before the first wait, so
                                                       // the coroutine does not go back to its captures
                                                       // after it.
                                                       co_return co_await run(*panel, row.data());
                                                   });
    };
    const auto withColleague = [&](const char* operation, auto run) {
        return BoundAction<QCoro::Task<QString>(QObject*)>(
            operation, item, [panel, run](QObject* colleague) -> QCoro::Task<QString> {
                auto* chosen = qobject_cast<TransferColleagueViewModel*>(colleague);
                if (!panel || !chosen)
                    co_return QString(u""_qs);
                co_return co_await run(*panel, chosen);
            });
    };
    ScreenTransferActions actions;
    actions.LoadColleagues = BoundAction<QCoro::Task<ScreenTransferActions::Colleagues>()>(
        "LoadColleaguesAsync", item, [panel, row]() -> QCoro::Task<ScreenTransferActions::Colleagues> {
            // The frame keeps its own copies: the function object may go before the load ends.
            const QPointer<SupportRequestItemViewModel> target = row;
            if (!panel || !target)
                co_return ScreenTransferActions::Colleagues{};
            std::optional<QString> text = co_await panel->LoadColleaguesAsync(target.data());
            std::vector<QObject*> colleagues;
            // The row may have gone during the load; the list then stays empty and the text is
            // still returned.
            if (target)
                for (QObject* colleague : target->Colleagues()->Items())
                    colleagues.push_back(colleague);
            co_return ScreenTransferActions::Colleagues{std::move(colleagues), std::move(text)};
        });
    actions.Offer =
        withColleague("OfferTransferAsync", [](SupportPanelViewModel& p, TransferColleagueViewModel* c) {
            return p.OfferTransferAsync(c);
        });
    actions.Invite =
        withColleague("InviteColleagueAsync", [](SupportPanelViewModel& p, TransferColleagueViewModel* c) {
            return p.InviteColleagueAsync(c);
        });
    actions.Cancel =
        act("WithdrawTransferAsync", [](SupportPanelViewModel& p, SupportRequestItemViewModel* i) {
            return p.WithdrawTransferAsync(i);
        });
    actions.RemoveGuest =
        act("TakeGuestOutAsync",
            [](SupportPanelViewModel& p, SupportRequestItemViewModel* i) { return p.TakeGuestOutAsync(i); });
    actions.PendingLabel =
        read("PendingLabel", [](const SupportRequestItemViewModel& i) -> std::optional<QString> {
            // A null name means no offer is pending, and the label is then left out instead of
            // being worded without a name.
            if (i.TransferPendingTo().isNull())
                return std::nullopt;
            return i.TransferPendingLabel();
        });
    actions.Guest = read("Guest", [](const SupportRequestItemViewModel& i) -> std::optional<QString> {
        if (i.GuestName().isNull())
            return std::nullopt;
        return i.GuestName();
    });
    actions.LeavingGuest =
        read("LeavingGuest", [](const SupportRequestItemViewModel& i) -> std::optional<QString> {
            if (i.LeavingGuestName().isNull())
                return std::nullopt;
            return i.LeavingGuestName();
        });
    return actions;
}

QCoro::Task<void> SupportPanelViewModel::OpenDeviceSessionAsync(Contracts::SupportRequestDto request)
{
    own_.insert(request.Id());
    Apply(request, true);
    if (SupportRequestItemViewModel* item = Find(request.Id())) {
        item->StartConnecting();
        // If the screen is not allowed yet the flag stays raised, and Apply opens it on the update
        // that allows it. If it is allowed, the flag is lowered before opening, so that a later
        // update does not open it a second time.
        item->OpenScreenWhenAllowed = true;
        if (item->IsScreenAllowed()) {
            item->OpenScreenWhenAllowed = false;
            OpenScreen(item);
        }
    }
    DeviceSessionStarted.Raise();
    co_return;
}

// Cancels the technician's own device sessions and waits for the answers, with one limit for all
// of them together. With three sessions and a limit of two seconds the token is cancelled after
// two seconds, not six.
QCoro::Task<void> SupportPanelViewModel::EndDeviceSessionsAsync(std::chrono::milliseconds limit)
{
    // A guest's device session is the host's: only the technician's own are ended.
    std::vector<QUuid> ids;
    for (const SupportRequestItemViewModel* item : Requests())
        if (item->IsDeviceSession() && !item->IsGuest())
            ids.push_back(item->Id());
    if (ids.empty())
        co_return;
    // A stop source of its own, so that disposing the panel does not cancel these calls.
    std::stop_source limited;
    std::unique_ptr<Core::TimerHandle> timer =
        time_.StartTimer(limit, [limited]() mutable { limited.request_stop(); });
    std::vector<QCoro::Task<void>> ending;
    ending.reserve(ids.size());
    // QCoro tasks start when they are made, so the calls are under way side by side before the
    // first is awaited.
    for (const QUuid& id : ids)
        ending.push_back(services_.Api->CancelSupportRequestAsync(id, limited.get_token()));
    QString firstFailure;
    // A failed call does not stop the loop: the other sessions are still waited for, and the first
    // failure's type name is kept for the trace.
    for (auto& task : ending) {
        try {
            co_await task;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            if (firstFailure.isEmpty())
                firstFailure = Core::TypeName(e);
        } catch (...) {
            if (firstFailure.isEmpty())
                firstFailure = Core::TypeName(typeid(void));
        }
    }
    if (!firstFailure.isEmpty())
        Core::Trace(u"Connexions sans code non terminées à la fermeture : "_qs + firstFailure);
}

} // namespace Tarnivex::Workspace
