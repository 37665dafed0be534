#pragma once

#include "core/Event.h"

#include "contracts/DeviceContracts.h"
#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace Tarnivex::Server {
class TechnicianHubClient;
}

namespace Tarnivex::Workspace {

// The workspace's connection to the server's real-time hub: the hub client's lifetime (its connect loop
// from `Start`, its disposal with `Dispose`), the connection state the status chip shows, the hub's pushes
// handed to whoever subscribes (the request list, the devices section, the offers), and the full reloads
// the hub asks for after every connection, coalesced.
//
// Owned by the UI thread. The hub raises its events on its own threads; the connection only captures the
// payload there and raises its own event on the UI thread, unless it was disposed meanwhile (the
// connection state still follows after that).
class WorkspaceConnection final : public QObject {
    Q_OBJECT
public:
    // One pass of a reload; the passes run one after another in the order they were added.
    using ReloadStep = std::function<QCoro::Task<void>()>;

    // `hub` may be null: no pushes, reloads only on request.
    explicit WorkspaceConnection(std::unique_ptr<Server::TechnicianHubClient> hub, QObject* parent = nullptr);
    ~WorkspaceConnection() override;
    WorkspaceConnection(const WorkspaceConnection&) = delete;
    WorkspaceConnection& operator=(const WorkspaceConnection&) = delete;

    // Once: the hub's connect loop, which reconnects on its own.
    void Start();
    // Once: nothing more is handed on and no reload starts; the hub client is disposed without waiting.
    void Dispose();
    bool IsDisposed() const { return disposed_; }

    bool IsLive() const { return isLive_; }
    void SetIsLive(bool value);
    // The connection was up once and is not now; before the first connection it is only connecting.
    bool IsReconnecting() const { return wasLive_ && !isLive_; }
    // "Server: connected" while live; "Connecting to the server…" before the first connection, after a
    // loss "Server: reconnecting…".
    QString ChipLabel() const;
    // The request list's line about its live updates.
    QString LiveLabel() const;

    // Adds a pass to every reload, after those added before. At composition, before `Start`.
    void AddReloadStep(ReloadStep step);
    // Runs every pass; a call while one runs asks for one more run at most and returns at once. Never fails:
    // a pass that throws ends the run and is traced.
    QCoro::Task<void> ReloadAsync();
    bool IsReloading() const { return reloadRunning_; }

    // The hub's pushes, on the UI thread.
    Core::Event<const Contracts::SupportRequestDto&> RequestUpdated;
    Core::Event<const Contracts::ChatMessageDto&> ChatMessageReceived;
    Core::Event<const Contracts::DeviceDto&> DeviceUpdated;
    Core::Event<> DeviceTabsChanged;
    Core::Event<> DeviceAccessChanged;
    Core::Event<const Contracts::SupportTransferOfferDto&> TransferOffered;
    Core::Event<const Contracts::SupportTransferOfferDto&> InvitationOffered;
    Core::Event<const QUuid&> TransferWithdrawn;
    Core::Event<const Contracts::SupportTransferAnswerDto&> TransferAnswered;

Q_SIGNALS:
    // `IsLive`, `IsReconnecting`, `ChipLabel` and `LiveLabel` may have changed.
    void liveChanged();

private:
    void SubscribeHub();
    // Hands a payload to the UI thread and raises `event` there with it.
    template <class... Args> void Forward(Core::Event<const Args&...>& event, const Args&... payload);

    std::unique_ptr<Server::TechnicianHubClient> hub_;
    std::vector<ReloadStep> reloadSteps_;
    bool started_ = false;
    bool disposed_ = false;
    bool isLive_ = false;
    bool wasLive_ = false;
    bool reloadRunning_ = false;
    bool reloadAskedAgain_ = false;
    // Declared last, so that they end before what their handlers reach.
    std::vector<Core::Subscription> hubSubscriptions_;
};

} // namespace Tarnivex::Workspace
