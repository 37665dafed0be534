#pragma once

#include "app/network/RelayItem.h"

#include "contracts/ConnectivityContracts.h"
#include "core/Command.h"
#include "core/TimeSource.h"
#include "core/ViewModelBase.h"
#include "server/http/NetworkCheckPlan.h"
#include "transport/relay/RelayCheck.h"
#include "workspace/devices/ObjectListModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnivex::App {

class Navigator;
class NetworkChanges;

// What a completed check found, as one verdict: the section's sentence, the status bar's chip and the two
// flags are all read from it. A relay the server lists is never "not configured", even when none of its
// addresses could be probed from here (a TURN address handed out without its credentials): this computer
// cannot use it, so it is unavailable.
enum class NetworkVerdict : int {
    NotConfigured,
    RelayAvailable,
    RelayUnavailable,
    NoTurn,
    Blocked,
};

// The verdict of a check's rows (their probe results, in order).
NetworkVerdict JudgeRelays(const QList<RelayItem*>& rows);
Transport::NetworkReachability ReachabilityOf(NetworkVerdict verdict);

// The home page's network section and the relay chip of its status bar: which relays the server lists, what
// this computer's probes of them found, what the server says of them, and one verdict. A full check runs at
// start, every 15 minutes, on demand and after network changes, relay-list changes and failed checks (those
// three at least 60 s after the previous probe started); the server's view of the relays is re-read every
// 30 s without probing.
class NetworkStatusViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page")
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* relays READ RelayList CONSTANT FINAL)
    Q_PROPERTY(QString summary READ Summary NOTIFY summaryChanged FINAL)
    Q_PROPERTY(QString lastCheckLabel READ LastCheckLabel NOTIFY lastCheckLabelChanged FINAL)
    Q_PROPERTY(bool isChecking READ IsChecking NOTIFY isCheckingChanged FINAL)
    Q_PROPERTY(QVariant reachability READ ReachabilityValue NOTIFY reachabilityChanged FINAL)
    Q_PROPERTY(QString chipLabel READ ChipLabel NOTIFY chipLabelChanged FINAL)
    Q_PROPERTY(bool isOk READ IsOk NOTIFY isOkChanged FINAL)
    Q_PROPERTY(bool isWarning READ IsWarning NOTIFY isWarningChanged FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* checkCommand READ CheckCommand CONSTANT FINAL)
    Q_PROPERTY(QString serverAddress READ ServerAddress CONSTANT FINAL)
    Q_PROPERTY(QString appVersion READ AppVersion CONSTANT FINAL)
    Q_PROPERTY(QString versionLabel READ VersionLabel CONSTANT FINAL)
    Q_PROPERTY(QString relaysDescription READ RelaysDescription CONSTANT FINAL)
    Q_PROPERTY(QString serverStateTip READ ServerStateTip CONSTANT FINAL)
public:
    static constexpr std::chrono::seconds RelayCheckInterval{900};
    static constexpr std::chrono::seconds StatusInterval{30};
    static constexpr std::chrono::seconds NetworkChangeDelay{5};

    // `changes`: the network notifications to follow (a test's); without one, Start opens its own.
    NetworkStatusViewModel(Navigator& navigator, Core::TimeSource& time,
                           std::unique_ptr<NetworkChanges> changes = nullptr);
    ~NetworkStatusViewModel() override;

    const QList<RelayItem*>& Relays() const { return relays_; }
    // The same rows for the view, which is told of each row replaced by a refresh of the server's state.
    Workspace::ObjectListModel* RelayList() const { return relayList_; }
    const QString& Summary() const { return summary_; }
    const QString& LastCheckLabel() const { return lastCheckLabel_; }
    bool IsChecking() const { return isChecking_; }
    // Whether the server's state of the relays is being re-read (with the same request as a check).
    bool IsRefreshing() const { return refreshRunning_; }
    std::optional<Transport::NetworkReachability> Reachability() const;
    std::optional<NetworkVerdict> Verdict() const { return verdict_; }
    QString ChipLabel() const;
    bool IsOk() const;
    bool IsWarning() const;
    Core::Command* CheckCommand();
    QString ServerAddress() const;
    QString AppVersion() const;
    QString VersionLabel() const;
    static QString RelaysDescription();
    static QString ServerStateTip();

    void Start();
    void Shown();
    void Dispose() override;
    void RequestCheck(std::chrono::nanoseconds minimumDelay, bool recheckIfBusy);

Q_SIGNALS:
    void summaryChanged();
    void lastCheckLabelChanged();
    void isCheckingChanged();
    void reachabilityChanged();
    void chipLabelChanged();
    void isOkChanged();
    void isWarningChanged();

private:
    QVariant ReachabilityValue() const;
    void SetChecking(bool checking);
    void SetVerdict(NetworkVerdict verdict);
    void SetSummary(const QString& summary);
    void UpdateLastCheckLabel();
    void ArmRelayTimer();
    void ArmStatusTimer();
    void OnNetworkChanged();
    std::chrono::steady_clock::time_point Now() const;

    QCoro::Task<> CheckAsync();
    QCoro::Task<> RefreshStatusAsync();

    Navigator& navigator_;
    Core::TimeSource& time_;
    std::unique_ptr<NetworkChanges> changes_;
    QList<RelayItem*> relays_;
    Workspace::ObjectListModel* relayList_ = nullptr;
    QString summary_;
    QString lastCheckLabel_;
    bool isChecking_ = false;
    std::optional<NetworkVerdict> verdict_;
    Core::Command* checkCommand_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> lastProbe_;
    std::optional<QDateTime> lastCheck_;
    std::optional<QDateTime> lastRefresh_;
    Server::NetworkCheckPlan::RelayList remembered_;
    bool recheckWanted_ = false;
    bool lastCheckFailed_ = false;
    bool refreshRunning_ = false;
    bool started_ = false;
    std::unique_ptr<Core::TimerHandle> relayTimer_;
    std::unique_ptr<Core::TimerHandle> statusTimer_;
    std::unique_ptr<Core::TimerHandle> oneShot_;
    std::stop_source stop_;
};

} // namespace Tarnivex::App
