/*
 * Moves what the hub reports from its threads to the UI thread and runs the reloads it asks for.
 * The constructor subscribes before Start can run the connect loop, so no early push is missed.
 * Pushes are copied, queued to this object and raised there if it is not disposed by then. A
 * resynchronisation goes the same way into ReloadAsync, which runs the added steps one by one. The
 * flags are plain booleans because they are read and written on the UI thread alone.
 */
#include "WorkspaceConnection.h"

#include "core/ErrorSink.h"
#include "core/OwnerGuard.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "server/hubclient/TechnicianHubClient.h"

#include "localization/ConnectingTexts.h"
#include "localization/SessionsTexts.h"
#include "localization/ShellTexts.h"

#include <tuple>

namespace Tarnivex::Workspace {

namespace {

// The pointer is a parameter so that the coroutine's frame keeps the client alive until its
// disposal ends, even if the connection is gone by then. Nobody awaits this task, so a failure is
// reported here.
QCoro::Task<void> DisposeHubAsync(std::shared_ptr<Server::TechnicianHubClient> hub)
{
    try {
        co_await hub->DisposeAsync();
    } catch (...) {
        Core::UnexpectedErrors::ReportUi(std::current_exception());
    }
}

} // namespace

WorkspaceConnection::WorkspaceConnection(std::unique_ptr<Server::TechnicianHubClient> hub, QObject* parent)
    : QObject(parent), hub_(std::move(hub))
{
    SubscribeHub();
}

WorkspaceConnection::~WorkspaceConnection()
{
    Dispose();
}

// The payload is copied because the hub's reference need not outlast its call. The event is
// captured by reference: it is a member of this object, and Qt drops queued calls whose context
// object has been destroyed. The disposed flag is read on delivery, not when queued.
template <class... Args>
void WorkspaceConnection::Forward(Core::Event<const Args&...>& event, const Args&... payload)
{
    QMetaObject::invokeMethod(
        this,
        [this, &event, copies = std::make_tuple(payload...)] {
            if (!disposed_)
                std::apply([&event](const Args&... values) { event.Raise(values...); }, copies);
        },
        Qt::QueuedConnection);
}

void WorkspaceConnection::SubscribeHub()
{
    if (!hub_)
        return;
    auto& hub = *hub_;
    auto& subscriptions = hubSubscriptions_;
    subscriptions.push_back(hub.SupportRequestUpdated.Subscribe(
        [this](const Contracts::SupportRequestDto& r) { Forward(RequestUpdated, r); }));
    subscriptions.push_back(hub.ChatMessageReceived.Subscribe(
        [this](const Contracts::ChatMessageDto& m) { Forward(ChatMessageReceived, m); }));
    subscriptions.push_back(
        hub.DeviceUpdated.Subscribe([this](const Contracts::DeviceDto& d) { Forward(DeviceUpdated, d); }));
    subscriptions.push_back(hub.DeviceTabsChanged.Subscribe([this] { Forward(DeviceTabsChanged); }));
    subscriptions.push_back(hub.DeviceAccessChanged.Subscribe([this] { Forward(DeviceAccessChanged); }));
    subscriptions.push_back(hub.TransferOffered.Subscribe(
        [this](const Contracts::SupportTransferOfferDto& o) { Forward(TransferOffered, o); }));
    subscriptions.push_back(hub.InvitationOffered.Subscribe(
        [this](const Contracts::SupportTransferOfferDto& o) { Forward(InvitationOffered, o); }));
    subscriptions.push_back(
        hub.TransferWithdrawn.Subscribe([this](const QUuid& id) { Forward(TransferWithdrawn, id); }));
    subscriptions.push_back(hub.TransferAnswered.Subscribe(
        [this](const Contracts::SupportTransferAnswerDto& a) { Forward(TransferAnswered, a); }));
    // The state follows even after the disposal: what the hub said before it still counts.
    subscriptions.push_back(hub.ConnectionChanged.Subscribe([this](bool up) {
        QMetaObject::invokeMethod(
            this, [this, up] { SetIsLive(up); }, Qt::QueuedConnection);
    }));
    subscriptions.push_back(hub.Resynchronize.Subscribe([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!disposed_)
                    (void)ReloadAsync();
            },
            Qt::QueuedConnection);
    }));
}

void WorkspaceConnection::Start()
{
    // A connection disposed before its start never runs the loop.
    if (started_ || disposed_)
        return;
    started_ = true;
    if (hub_)
        hub_->TryStartLoop();
}

void WorkspaceConnection::Dispose()
{
    if (disposed_)
        return;
    // Set before anything is released, so that calls already queued find it and a second call,
    // such as the destructor's, returns at once.
    disposed_ = true;
    hubSubscriptions_.clear();
    if (hub_) {
        // What the hub posted before still arrives, and finds the disposed flag.
        std::shared_ptr<Server::TechnicianHubClient> hub(std::move(hub_));
        (void)DisposeHubAsync(std::move(hub));
    }
}

void WorkspaceConnection::SetIsLive(bool value)
{
    if (isLive_ == value)
        return;
    isLive_ = value;
    // Stays true after the first connection. Going up and then down therefore reads as
    // reconnecting, while a start without any connection reads as connecting.
    wasLive_ = wasLive_ || value;
    Q_EMIT liveChanged();
}

QString WorkspaceConnection::ChipLabel() const
{
    if (isLive_)
        return Localization::ShellTexts::ServerConnected();
    return wasLive_ ? Localization::ShellTexts::ServerReconnecting()
                    : Localization::ConnectingTexts::ConnectingToServer();
}

QString WorkspaceConnection::LiveLabel() const
{
    return isLive_ ? Localization::SessionsTexts::LiveConnected()
                   : Localization::SessionsTexts::LiveConnecting();
}

void WorkspaceConnection::AddReloadStep(ReloadStep step)
{
    // Calling an empty function would throw and end the reload, so it is not added.
    if (step)
        reloadSteps_.push_back(std::move(step));
}

// Calls made during a run are folded into one flag: three of them lead to a single further run,
// not three.
QCoro::Task<void> WorkspaceConnection::ReloadAsync()
{
    if (reloadRunning_) {
        reloadAskedAgain_ = true;
        co_return;
    }
    const Core::OwnerWatch owner(this);
    reloadRunning_ = true;
    try {
        do {
            // Lowered before the steps start, so that a request made during any of them is kept
            // for the next round.
            reloadAskedAgain_ = false;
            // A step added while a run goes on waits for the next run.
            const std::vector<ReloadStep> steps = reloadSteps_;
            for (const ReloadStep& step : steps) {
                // Leaves the steps only; the loop's own condition then ends the run.
                if (disposed_)
                    break;
                co_await step();
                // A step may have outlived the connection, and even the flags below must not be
                // touched then.
                if (owner.Gone())
                    co_return;
            }
        } while (reloadAskedAgain_ && !disposed_);
    } catch (...) {
        Core::Trace(u"Resynchronisation du panneau d'assistance interrompue : "_qs +
                    Core::MessageOf(std::current_exception()));
        if (owner.Gone())
            co_return;
    }
    // Also reached after a step has thrown; a flag left up would make every later reload return at
    // once.
    reloadRunning_ = false;
    reloadAskedAgain_ = false;
}

} // namespace Tarnivex::Workspace
