/*
 * Keeps the state of the relays current in two ways: CheckAsync asks the server for the relays and
 * probes them, while RefreshStatusAsync rereads only the server's figures and replaces the rows
 * that changed. Start arms a timer for each and listens for network changes. Requests from outside
 * the timers go through RequestCheck, which spaces the probes by lastProbe_. isChecking_,
 * refreshRunning_ and lastProbe_ keep the two from overlapping or overwriting newer results.
 * Dispose requests a stop, and each coroutine tests its own token after waiting, before it touches
 * the object again.
 */
#include "app/network/NetworkStatusViewModel.h"

#include "app/network/NetworkChanges.h"
#include "app/shell/AppServices.h"
#include "app/window/Navigator.h"

#include "core/PostToMain.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "localization/NetworkTexts.h"
#include "localization/ShellTexts.h"
#include "server/http/ApiClient.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"
#include "transport/relay/RelayProbe.h"
#include "views/signin/LoginMessages.h"

#include <QLocale>

#include <exception>
#include <new>
#include <vector>

namespace Tarnivex::App {

using Localization::NetworkTexts;
using Localization::ShellTexts;
using Transport::NetworkReachability;
using Transport::RelayCheck;
using Transport::RelayProbe;

namespace {

QString ClockText(const QDateTime& time)
{
    // The times are kept in UTC and turned into local time only here, for display.
    return QLocale().toString(time.toLocalTime().time(), QStringLiteral("HH:mm"));
}

// Compares just these three figures; a row without a server state counts as different.
bool SameServerState(const std::optional<Contracts::RelayStatusDto>& a, const Contracts::RelayStatusDto& b)
{
    return a && a->Online() == b.Online() && a->ActiveAssistances() == b.ActiveAssistances() &&
           a->Fill() == b.Fill();
}

QStringList Urls(const Contracts::List<QString>& urls)
{
    QStringList list;
    if (urls)
        for (const QString& url : *urls)
            list.append(url);
    return list;
}

// One relay to probe. relay stays empty when the server answered with bare addresses instead of a
// list of relays.
struct Target {
    std::optional<Contracts::RelayStatusDto> relay;
    QStringList urls;
};

} // namespace

// The source of network changes may be handed in; when it is null, Start makes one.
NetworkStatusViewModel::NetworkStatusViewModel(Navigator& navigator, Core::TimeSource& time,
                                               std::unique_ptr<NetworkChanges> changes)
    : navigator_(navigator), time_(time), changes_(std::move(changes)),
      relayList_(new Workspace::ObjectListModel(this)), summary_(NetworkTexts::Checking())
{
}

NetworkStatusViewModel::~NetworkStatusViewModel()
{
    // A check may still be suspended when the object goes: the stop requested here is what its
    // token shows when it resumes.
    Dispose();
}

NetworkVerdict JudgeRelays(const QList<RelayItem*>& rows)
{
    QList<RelayCheck> all;
    for (const RelayItem* row : rows)
        all.append(row->Results());
    // No result at all has two meanings: no rows means that nothing is configured, rows without
    // results mean that their relays could not be used.
    if (all.isEmpty())
        return rows.isEmpty() ? NetworkVerdict::NotConfigured : NetworkVerdict::RelayUnavailable;
    switch (RelayProbe::Summarize(all).second) {
    case NetworkReachability::NotConfigured:
        return NetworkVerdict::NotConfigured;
    case NetworkReachability::RelayAvailable:
        return NetworkVerdict::RelayAvailable;
    case NetworkReachability::DirectOnly:
        // DirectOnly is split by what was tried: with a TURN check among the results the relay
        // failed, without one there was no TURN relay to try.
        return std::any_of(all.begin(), all.end(), [](const RelayCheck& c) { return c.Kind == u"TURN"; })
                   ? NetworkVerdict::RelayUnavailable
                   : NetworkVerdict::NoTurn;
    case NetworkReachability::Blocked:
        break;
    }
    return NetworkVerdict::Blocked;
}

// Folds five verdicts into four states: RelayUnavailable and NoTurn both become DirectOnly, and
// only the summary sentence tells them apart.
NetworkReachability ReachabilityOf(NetworkVerdict verdict)
{
    switch (verdict) {
    case NetworkVerdict::NotConfigured:
        return NetworkReachability::NotConfigured;
    case NetworkVerdict::RelayAvailable:
        return NetworkReachability::RelayAvailable;
    case NetworkVerdict::RelayUnavailable:
    case NetworkVerdict::NoTurn:
        return NetworkReachability::DirectOnly;
    case NetworkVerdict::Blocked:
        break;
    }
    return NetworkReachability::Blocked;
}

namespace {

QString Sentence(NetworkVerdict verdict)
{
    switch (verdict) {
    case NetworkVerdict::NotConfigured:
        return NetworkTexts::SummaryNotConfigured();
    case NetworkVerdict::RelayAvailable:
        return NetworkTexts::SummaryRelay();
    case NetworkVerdict::RelayUnavailable:
        return NetworkTexts::SummaryRelayUnavailable();
    case NetworkVerdict::NoTurn:
        return NetworkTexts::SummaryNoTurn();
    case NetworkVerdict::Blocked:
        break;
    }
    return NetworkTexts::SummaryBlocked();
}

} // namespace

std::optional<NetworkReachability> NetworkStatusViewModel::Reachability() const
{
    if (!verdict_)
        return std::nullopt;
    return ReachabilityOf(*verdict_);
}

QVariant NetworkStatusViewModel::ReachabilityValue() const
{
    const auto reachability = Reachability();
    // An invalid QVariant stands for "no verdict yet", which QML sees as undefined.
    return reachability ? QVariant(static_cast<int>(*reachability)) : QVariant();
}

QString NetworkStatusViewModel::ChipLabel() const
{
    const auto reachability = Reachability();
    // Checking shows only before the first verdict; later checks leave the last known state on the
    // chip while they run.
    if (!reachability)
        return isChecking_ ? ShellTexts::RelayChecking() : ShellTexts::RelayUnknown();
    switch (*reachability) {
    case NetworkReachability::NotConfigured:
        return ShellTexts::RelayNotConfigured();
    case NetworkReachability::RelayAvailable:
        return ShellTexts::RelayAvailable();
    case NetworkReachability::DirectOnly:
        return ShellTexts::RelayUnavailable();
    case NetworkReachability::Blocked:
        return ShellTexts::NetworkUdpBlocked();
    }
    return ShellTexts::RelayUnknown();
}

bool NetworkStatusViewModel::IsOk() const
{
    return Reachability() == NetworkReachability::RelayAvailable;
}

bool NetworkStatusViewModel::IsWarning() const
{
    const auto reachability = Reachability();
    // NotConfigured and a missing verdict are neither a warning nor OK.
    return reachability == NetworkReachability::DirectOnly || reachability == NetworkReachability::Blocked;
}

Core::Command* NetworkStatusViewModel::CheckCommand()
{
    if (!checkCommand_) {
        checkCommand_ = new Core::Command(Core::Command::AsyncAction([this] { return CheckAsync(); }), this);
        // SetChecking skips a command that does not exist yet, so one made during a check must
        // start disabled.
        checkCommand_->SetEnabled(!isChecking_);
    }
    return checkCommand_;
}

QString NetworkStatusViewModel::ServerAddress() const
{
    // The endpoint's origin: an IPv6 host in brackets, the port only when it is not the scheme's default.
    return navigator_.Services().Server().Origin();
}

QString NetworkStatusViewModel::AppVersion() const
{
    return navigator_.Services().Client().Version();
}

QString NetworkStatusViewModel::VersionLabel() const
{
    return ShellTexts::StatusVersion(AppVersion());
}

QString NetworkStatusViewModel::RelaysDescription()
{
    return NetworkTexts::RelaysDescription(15);
}

QString NetworkStatusViewModel::ServerStateTip()
{
    return NetworkTexts::ServerStateTip(30);
}

std::chrono::steady_clock::time_point NetworkStatusViewModel::Now() const
{
    const auto units = time_.GetTimestamp();
    const auto frequency = time_.TimestampFrequency();
    // Units become nanoseconds: 25,000,000 units at 10,000,000 per second give 2,500,000,000 ns,
    // or 2.5 s. The product is taken in long double because in 64-bit integers it would overflow
    // beyond about 9.2 billion units.
    const auto nanoseconds = static_cast<std::int64_t>(static_cast<long double>(units) * 1e9L / frequency);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(nanoseconds)));
}

void NetworkStatusViewModel::SetChecking(bool checking)
{
    if (isChecking_ == checking)
        return;
    isChecking_ = checking;
    Q_EMIT isCheckingChanged();
    Q_EMIT chipLabelChanged();
    if (checkCommand_)
        checkCommand_->SetEnabled(!checking);
}

void NetworkStatusViewModel::SetVerdict(NetworkVerdict verdict)
{
    if (verdict_ == verdict)
        return;
    const auto before = Reachability();
    verdict_ = verdict;
    // A step from RelayUnavailable to NoTurn changes the verdict but not the reachability, so
    // nothing bound to it is signalled; the new sentence arrives through SetSummary.
    if (Reachability() == before)
        return;
    Q_EMIT reachabilityChanged();
    Q_EMIT chipLabelChanged();
    Q_EMIT isOkChanged();
    Q_EMIT isWarningChanged();
}

void NetworkStatusViewModel::SetSummary(const QString& summary)
{
    if (summary_ == summary)
        return;
    summary_ = summary;
    Q_EMIT summaryChanged();
}

void NetworkStatusViewModel::UpdateLastCheckLabel()
{
    QString label;
    if (lastCheck_) {
        // With a check at 10:00 and a refresh at 10:05 the label gives both times; without a later
        // refresh it gives only the first.
        label = lastRefresh_ && *lastRefresh_ > *lastCheck_
                    ? NetworkTexts::LastCheckAndStatus(ClockText(*lastCheck_), ClockText(*lastRefresh_))
                    : NetworkTexts::LastCheck(ClockText(*lastCheck_));
    }
    if (label != lastCheckLabel_) {
        lastCheckLabel_ = label;
        Q_EMIT lastCheckLabelChanged();
    }
}

void NetworkStatusViewModel::ArmRelayTimer()
{
    // A tick already posted when Dispose runs would otherwise arm the timer again.
    if (stop_.stop_requested())
        return;
    // A timer's handle may not be dropped inside its own callback: the work is posted.
    relayTimer_ = time_.StartTimer(RelayCheckInterval, [this] {
        Core::PostToMain(this, [this] {
            ArmRelayTimer();
            Core::FireAndForget(CheckAsync());
        });
    });
}

void NetworkStatusViewModel::ArmStatusTimer()
{
    if (stop_.stop_requested())
        return;
    statusTimer_ = time_.StartTimer(StatusInterval, [this] {
        Core::PostToMain(this, [this] {
            // The next tick is armed before the work starts, so neither a slow nor a failed
            // refresh stops the rhythm.
            ArmStatusTimer();
            Core::FireAndForget(RefreshStatusAsync());
        });
    });
}

void NetworkStatusViewModel::Start()
{
    if (started_ || stop_.stop_requested())
        return;
    started_ = true;
    ArmRelayTimer();
    ArmStatusTimer();
    if (!changes_)
        changes_ = std::make_unique<NetworkChanges>();
    // Queued: a notification may come from any thread, and the check it asks for belongs to this one.
    connect(changes_.get(), &NetworkChanges::addressesChanged, this,
            &NetworkStatusViewModel::OnNetworkChanged, Qt::QueuedConnection);
    // Both signals lead to the same slot; when one change raises both, the second request replaces
    // the timer of the first and one check results.
    connect(changes_.get(), &NetworkChanges::availabilityChanged, this,
            &NetworkStatusViewModel::OnNetworkChanged, Qt::QueuedConnection);
    Core::FireAndForget(CheckAsync());
}

void NetworkStatusViewModel::OnNetworkChanged()
{
    // Asks for another check even while one runs, since that one may have measured the network as
    // it was before the change.
    RequestCheck(NetworkChangeDelay, true);
}

void NetworkStatusViewModel::Shown()
{
    if (stop_.stop_requested())
        return;
    // Probes only if the spacing has already run out, and leaves no delayed probe behind. If a
    // check starts here, the refresh below finds isChecking_ set and returns.
    if (Server::NetworkCheckPlan::DelayBeforeProbe(lastProbe_, Now()).count() <= 0)
        RequestCheck(std::chrono::nanoseconds::zero(), false);
    Core::FireAndForget(RefreshStatusAsync());
}

void NetworkStatusViewModel::Dispose()
{
    // A queued signal may still arrive after this; RequestCheck then sees the stop and does
    // nothing. Each step can be repeated, as the destructor calls Dispose again.
    if (changes_)
        changes_->disconnect(this);
    changes_.reset();
    relayTimer_.reset();
    statusTimer_.reset();
    oneShot_.reset();
    stop_.request_stop();
}

void NetworkStatusViewModel::RequestCheck(std::chrono::nanoseconds minimumDelay, bool recheckIfBusy)
{
    if (stop_.stop_requested())
        return;
    if (isChecking_) {
        // Only noted here: CheckAsync reads the flag when it ends and asks again.
        if (recheckIfBusy)
            recheckWanted_ = true;
        return;
    }
    // The longer wait wins: a minimum of 2 s with 5 s of spacing left waits 5 s.
    const auto delay = std::max(minimumDelay, Server::NetworkCheckPlan::DelayBeforeProbe(lastProbe_, Now()));
    if (delay.count() <= 0) {
        Core::FireAndForget(CheckAsync());
        return;
    }
    oneShot_ = time_.StartTimer(delay, [this] {
        Core::PostToMain(this, [this] {
            oneShot_.reset();
            // Tested again because Dispose may run between the timer's tick and this posted call.
            if (!stop_.stop_requested())
                Core::FireAndForget(CheckAsync());
        });
    });
}

QCoro::Task<> NetworkStatusViewModel::CheckAsync()
{
    if (isChecking_ || stop_.stop_requested())
        co_return;
    // A copy held by the coroutine: it shares the stop state and stays readable after the object
    // is gone.
    const std::stop_token stop = stop_.get_token();
    SetChecking(true);
    // Set before the first wait, so that a refresh already under way can tell that a check has
    // started since.
    lastProbe_ = Now();
    // This check does the work of a delayed one still pending, and of any recheck wanted before it
    // began.
    oneShot_.reset();
    recheckWanted_ = false;
    try {
        const Contracts::IceServersDto answer =
            co_await navigator_.Services().Api().GetNetworkCheckAsync(stop);
        if (stop.stop_requested())
            co_return;
        remembered_ = answer.Relays();

        std::vector<Target> targets;
        // A list of relays wins over bare addresses. With neither, no target is left and the
        // verdict becomes NotConfigured.
        if (answer.Relays()) {
            for (const auto& relay : *answer.Relays()) {
                if (relay)
                    targets.push_back({relay, Urls(relay->Urls())});
            }
        } else if (answer.Urls() && !answer.Urls()->empty()) {
            targets.push_back({std::nullopt, Urls(answer.Urls())});
        }
        // Every relay is probed at the same time, each on the thread pool.
        std::vector<QCoro::Task<QList<RelayCheck>>> probes;
        probes.reserve(targets.size());
        for (const Target& target : targets)
            probes.push_back(RelayProbe::CheckAsync(target.urls, stop));
        std::vector<QList<RelayCheck>> results;
        // Awaited in the order of the targets, whichever finishes first, so results[i] belongs to
        // targets[i].
        for (auto& probe : probes) {
            QList<RelayCheck> probed = co_await probe;
            results.push_back(std::move(probed));
        }
        if (stop.stop_requested())
            co_return;

        // The list owns its rows and deletes the old ones once control is back in the event loop.
        relays_.clear();
        relayList_->Clear();
        int reachable = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            auto* item = new RelayItem(targets[i].relay, results[i], this);
            reachable += item->IsReachable() ? 1 : 0;
            relays_.append(item);
            relayList_->Append(item);
        }

        const NetworkVerdict verdict = JudgeRelays(relays_);
        QString summary = Sentence(verdict);
        // The count is added only for several relays: with two of three reachable, the sentence is
        // followed by the text for 2 and 3.
        if (relays_.size() > 1)
            summary += QLatin1Char(' ') + NetworkTexts::ReachableRelays(QLocale().toString(reachable),
                                                                        QLocale().toString(relays_.size()));
        SetVerdict(verdict);
        SetSummary(summary);
        lastCheck_ = time_.GetUtcNow();
        // An earlier refresh is older than this check and must not appear beside its time.
        lastRefresh_.reset();
        lastCheckFailed_ = false;
        UpdateLastCheckLabel();
    } catch (const std::bad_alloc&) {
        // Caught apart because it derives from std::exception: the last handler would otherwise
        // report it as a failed check.
        throw;
    } catch (const Server::SessionEndedException&) {
        // The navigation takes the technician back to the sign-in.
    } catch (const Server::ServerUnavailableException&) {
        if (!stop.stop_requested()) {
            // The rows and the verdict of the last good check stay. The flag makes the next
            // refresh ask for a full check instead.
            lastCheckFailed_ = true;
            SetSummary(Server::LoginMessages::ServerUnavailable());
        }
    } catch (const std::exception& e) {
        if (!stop.stop_requested()) {
            lastCheckFailed_ = true;
            SetSummary(NetworkTexts::CheckFailed(QString::fromUtf8(e.what())));
        }
    }
    if (stop.stop_requested())
        co_return;
    // Must come before the recheck below: while isChecking_ is set, RequestCheck starts nothing.
    SetChecking(false);
    if (recheckWanted_) {
        recheckWanted_ = false;
        RequestCheck(std::chrono::nanoseconds::zero(), false);
    }
}

QCoro::Task<> NetworkStatusViewModel::RefreshStatusAsync()
{
    if (isChecking_ || refreshRunning_ || stop_.stop_requested())
        co_return;
    if (lastCheckFailed_) {
        RequestCheck(std::chrono::nanoseconds::zero(), true);
        co_return;
    }
    const std::stop_token stop = stop_.get_token();
    refreshRunning_ = true;
    const auto probeBefore = lastProbe_;
    try {
        const Contracts::IceServersDto answer =
            co_await navigator_.Services().Api().GetNetworkCheckAsync(stop);
        if (stop.stop_requested())
            co_return;
        // A check began, and perhaps ended, during the wait: its data is newer, so this answer is
        // dropped. The flag is cleared here because the return skips the end of the method.
        if (isChecking_ || lastProbe_ != probeBefore) {
            refreshRunning_ = false;
            co_return;
        }
        // Compared before remembered_ is overwritten, or the old and new lists would be the same.
        const bool changed = Server::NetworkCheckPlan::RelaysChanged(remembered_, answer.Relays());
        remembered_ = answer.Relays();
        lastRefresh_ = time_.GetUtcNow();
        if (answer.Relays()) {
            // Only a row whose server state changed is replaced, at its own place: the others keep theirs.
            for (qsizetype i = 0; i < relays_.size(); ++i) {
                RelayItem* row = relays_[i];
                const QString host = row->Host();
                const auto found = std::find_if(answer.Relays()->begin(), answer.Relays()->end(),
                                                [&](const auto& r) { return r && r->Host() == host; });
                // A row whose host is no longer in the answer stays until a full check rebuilds
                // the list.
                if (found == answer.Relays()->end() || SameServerState(row->Relay(), **found))
                    continue;
                // The probe results are carried over; only the server's figures are new.
                auto* replacement = new RelayItem(*found, row->Results(), this);
                relays_[i] = replacement;
                relayList_->RemoveAt(static_cast<int>(i));
                relayList_->Insert(static_cast<int>(i), replacement);
            }
        }
        UpdateLastCheckLabel();
        // The probes were made for another set of relays, so the verdict may no longer hold and a
        // full check is requested.
        if (changed)
            RequestCheck(std::chrono::nanoseconds::zero(), true);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const Server::SessionEndedException&) {
    } catch (const std::exception& e) {
        // A failed refresh is only traced: the summary still describes the last check.
        if (!stop.stop_requested())
            Core::Trace(QStringLiteral("État des relais non relu : ") + QString::fromUtf8(e.what()));
    }
    if (!stop.stop_requested())
        refreshRunning_ = false;
}

} // namespace Tarnivex::App
