/*
 * Keeps a technician's computers and tabs in step with the server and runs the actions on them.
 * Full loads go through ApplyList and single devices through Apply; both keep the rows sorted,
 * online first and then by name, and lead to Refresh, which recomputes matches, counts and empty
 * flags. Actions are coroutines that catch a failure, check that the model still exists after
 * waiting, and turn the error into a message. A successful tab change is followed by a tab reload,
 * so the server's answer decides what is shown. rows_ finds by id the same rows devices_ lists, so
 * both must change together.
 */
#include "DevicesViewModel.h"

#include "DeviceAccessEditor.h"
#include "DeviceAccessViewModel.h"
#include "DeviceItemViewModel.h"
#include "DeviceTabChoice.h"
#include "DeviceTabViewModel.h"

#include "contracts/Routes.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "core/PostToMain.h"
#include "localization/AuthTexts.h"
#include "localization/CurrentLanguage.h"
#include "localization/DevicesTexts.h"
#include "localization/LoginTexts.h"
#include "localization/ServerTexts.h"
#include "server/http/ApiClient.h"
#include "server/http/AppApiException.h"
#include "server/http/HttpRequestException.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"

#include <QScopedValueRollback>
#include <QSet>

#include <algorithm>
#include <vector>

namespace Tarnivex::Workspace {

using Localization::DevicesTexts;
using Server::AppApiException;

namespace {

constexpr std::chrono::seconds PresenceInterval{60};
constexpr int DeviceNameLimit = 100;
constexpr int TabLimit = 30;
constexpr int TabNameLimit = 40;

// Rethrowing is the way to learn the type behind an exception_ptr. An API error without a code
// gives an empty string and any other error gives nullopt, so callers can compare the result with
// a code directly in both cases.
std::optional<QString> CodeOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppApiException& e) {
        return e.ErrorCode() ? *e.ErrorCode() : QString();
    } catch (...) {
        return std::nullopt;
    }
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined; callers pass a
// caught failure.
bool IsCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Core::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Unlike the two helpers above, this one accepts null, because it is asked about the inner error
// of another exception.
bool IsTooLarge(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Server::HttpRequestException& e) {
        return e.GetKind() == Server::HttpRequestException::Kind::TooLarge;
    } catch (...) {
        return false;
    }
}

} // namespace

DevicesViewModel::DevicesViewModel(std::shared_ptr<Server::ApiClient> api,
                                   const Contracts::AppUserProfile* profile, OpenSession openSession,
                                   std::stop_token stop, Core::TimeSource& time, QObject* parent)
    : QObject(parent), api_(std::move(api)), openSession_(std::move(openSession)), stop_(std::move(stop)),
      time_(time), devices_(new ObjectListModel(this)), tabs_(new ObjectListModel(this))
{
    // The profile is needed below for the technician's id and role, so a missing one ends
    // construction here.
    if (!profile)
        throw Core::ArgumentError("profile");
    technicianId_ = profile->Id();
    admin_ = profile->Role() == u"OrganizationAdmin";
    // The collator is set up before any row exists: Compare sets sort keys of two rows against
    // each other, which only means something when both were made under the same locale and case
    // rule.
    collator_.setLocale(Localization::CurrentLanguage::FormatLocale());
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    // The All tab takes index 0 and stays there; OwnTabs and ApplyTabs count on it by starting at
    // index 1. It is also the first selection, so selectedTab_ is never null and Refresh can read
    // it unchecked.
    allTab_ = new DeviceTabViewModel(DevicesTexts::AllTab(), std::nullopt, time_);
    tabs_->Append(allTab_);
    selectedTab_ = allTab_;
    allTab_->SetIsSelected(true);
    // A merge sets merging_ and calls Refresh once at its end, instead of once per inserted or
    // moved row. Outside a merge, as when RevokeAsync removes a row, these signals are what brings
    // the counts up to date.
    const auto changed = [this] {
        if (!merging_)
            Refresh();
    };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(devices_, signal, this, changed);
    connect(devices_, &QAbstractItemModel::rowsMoved, this, changed);
    StartPresenceTimer();
}

DevicesViewModel::~DevicesViewModel() = default;

// Starts a timer whose tick visits every row and then arranges the next one, so the chain runs
// once per 60 seconds. When stop is requested the tick returns before re-arming and the chain
// ends.
void DevicesViewModel::StartPresenceTimer()
{
    presenceTimer_ = time_.StartTimer(PresenceInterval, [this] {
        // Runs inside the timer's own tick: the next one is started after it, its handle replaced on the
        // loop, never from inside the firing handle.
        if (stop_.stop_requested())
            return;
        for (QObject* row : devices_->Items())
            static_cast<DeviceItemViewModel*>(row)->RefreshPresence();
        Core::PostToMain(this, [this] { StartPresenceTimer(); });
    });
}

DeviceItemViewModel* DevicesViewModel::Row(int index) const
{
    return devices_->As<DeviceItemViewModel>(index);
}

// An unknown id gives nullptr, the default value of a pointer; ApplyList and Update take that as
// the sign to create a row.
DeviceItemViewModel* DevicesViewModel::Find(const QUuid& id) const
{
    return rows_.value(id);
}

// Before the first load the list is not called empty, because nothing is known about it yet.
bool DevicesViewModel::IsEmpty() const
{
    return loaded_ && devices_->Size() == 0;
}

// A search removes no rows: Refresh only marks which of them match.
void DevicesViewModel::SetSearchText(const QString& text)
{
    if (searchText_ == text)
        return;
    searchText_ = text;
    Q_EMIT searchTextChanged();
    Refresh();
}

void DevicesViewModel::SetErrorMessage(const QString& text)
{
    if (errorMessage_ == text)
        return;
    errorMessage_ = text;
    Q_EMIT errorMessageChanged();
}

// Both empty flags depend on loaded_, so they are recomputed with it.
void DevicesViewModel::SetIsLoaded(bool loaded)
{
    if (loaded_ == loaded)
        return;
    loaded_ = loaded;
    Q_EMIT isLoadedChanged();
    Refresh();
}

void DevicesViewModel::SetTabsAvailable(bool available)
{
    if (tabsAvailable_ == available)
        return;
    tabsAvailable_ = available;
    Q_EMIT tabsAvailableChanged();
}

void DevicesViewModel::SetNewTabName(const QString& name)
{
    if (newTabName_ == name)
        return;
    newTabName_ = name;
    Q_EMIT newTabNameChanged();
}

// An administrator manages every computer, others only those they enrolled; a device that names no
// enroller is left to administrators.
bool DevicesViewModel::CanManage(const Contracts::DeviceDto& device) const
{
    return admin_ || (device.EnrolledById() && *device.EnrolledById() == technicianId_);
}

QCoro::Task<> DevicesViewModel::ReloadAsync()
{
    const Core::OwnerWatch owner(this);
    // Taken before the request is sent. A device that arrives through Apply while the answer is
    // under way then counts as received after the snapshot, and ApplyList leaves its newer state
    // alone.
    const std::int64_t snapshot = liveVersions_.Counter();
    Contracts::List<std::optional<Contracts::DeviceDto>> fetched;
    try {
        fetched = co_await api_->ListDevicesAsync(stop_);
    } catch (...) {
        if (owner.Gone())
            co_return;
        // Only a cancellation caused by the model's own stop is silent; any other failure, a
        // foreign cancellation included, becomes a message. The rows already shown stay as they
        // are.
        if (!(stop_.stop_requested() && IsCancellation(std::current_exception())))
            SetErrorMessage(Describe(std::current_exception()));
        co_return;
    }
    if (owner.Gone())
        co_return;
    ApplyList(fetched, snapshot);
    SetErrorMessage({});
}

// Merges a whole list in four steps: drop the rows it no longer names, update or create the
// others, work out the final order, and let Place carry it out. An absent list counts as an empty
// one, so the rows go, except those received live after the snapshot.
void DevicesViewModel::ApplyList(const Contracts::List<std::optional<Contracts::DeviceDto>>& fetched,
                                 std::int64_t snapshot)
{
    {
        // The guard restores the flag at the end of the block, also when something throws, so the
        // list signals are heard again before the single Refresh below.
        const QScopedValueRollback merging(merging_, true);
        QSet<QUuid> listed;
        if (fetched) {
            listed.reserve(fetched->size());
            for (const auto& device : *fetched)
                if (device)
                    listed.insert(device->Id());
        }
        // Runs from the end, since a removal shifts the rows behind it. A row missing from the
        // answer still stays if it was received live after the snapshot: the answer may simply be
        // older than that computer.
        for (int i = devices_->Size() - 1; i >= 0; --i) {
            DeviceItemViewModel* row = Row(i);
            if (!listed.contains(row->Id()) && !liveVersions_.ReceivedAfter(row->Id(), snapshot))
                RemoveRow(row);
        }
        // Each device merged in the server's order; the last merge of a row is its turn in the order.
        QHash<DeviceItemViewModel*, qsizetype> turns;
        // Rows created in this pass. They are in rows_ but not yet in devices_, so they need other
        // handling than listed rows until Place inserts them.
        QSet<DeviceItemViewModel*> fresh;
        qsizetype turn = 0;
        if (fetched)
            for (const auto& device : *fetched) {
                // The live state is newer than this copy, so the copy is skipped.
                if (!device || liveVersions_.ReceivedAfter(device->Id(), snapshot))
                    continue;
                DeviceItemViewModel* row = Find(device->Id());
                if (device->IsRevoked()) {
                    // The row can be fresh only if the answer names the same id twice, first
                    // active and then revoked. No list holds it yet, so it is taken out of the
                    // maps and deleted directly.
                    if (row && fresh.remove(row)) {
                        turns.remove(row);
                        rows_.remove(row->Id());
                        delete row;
                    } else if (row) {
                        // The turn goes before the row, because a pointer left in turns would put
                        // the removed row into the order below.
                        turns.remove(row);
                        RemoveRow(row);
                    }
                    continue;
                }
                const bool canManage = CanManage(*device);
                if (row) {
                    row->Update(*device, canManage, technicianId_);
                } else {
                    row = NewRow(*device, canManage);
                    fresh.insert(row);
                }
                // A repeated id takes its later turn: for A, B, A the turns end as B 1 and A 2, so
                // among equal names B comes before A.
                turns[row] = turn++;
            }
        // Update, row by row, puts a merged row after every row that sorts before it or equal to it: so the
        // rows left alone keep their order, and the merged ones follow them in their turns, each group of
        // equal rows sorted apart from the others.
        QList<DeviceItemViewModel*> order;
        order.reserve(devices_->Size() + fresh.size());
        for (QObject* item : devices_->Items())
            if (auto* row = static_cast<DeviceItemViewModel*>(item); !turns.contains(row))
                order.append(row);
        std::vector<std::pair<qsizetype, DeviceItemViewModel*>> merged;
        merged.reserve(std::size_t(turns.size()));
        for (auto it = turns.cbegin(); it != turns.cend(); ++it)
            merged.emplace_back(it.value(), it.key());
        // Turns are distinct, so the comparison of pairs is decided by the turn and never gets as
        // far as the pointers.
        std::sort(merged.begin(), merged.end());
        for (const auto& [at, row] : merged)
            order.append(row);
        // The sort has to be stable: Compare returns 0 for equal names, and only the sequence
        // built above then decides their order. An unstable sort could make equal rows swap places
        // on a reload.
        std::stable_sort(
            order.begin(), order.end(),
            [this](const DeviceItemViewModel* a, const DeviceItemViewModel* b) { return Compare(a, b) < 0; });
        Place(order);
    }
    // loaded_ is set before Refresh, because the empty flags read it, and announced after it, so a
    // listener to isLoadedChanged finds the counts already updated. SetIsLoaded would signal first
    // and refresh afterwards.
    const bool first = !loaded_;
    loaded_ = true;
    Refresh();
    if (first)
        Q_EMIT isLoadedChanged();
}

void DevicesViewModel::Apply(const Contracts::DeviceDto* device)
{
    if (!device)
        throw Core::ArgumentError("device");
    // Recorded before the update, so that a list request already under way cannot overwrite this
    // state with an older one or drop the row.
    liveVersions_.Received(device->Id());
    Update(*device);
}

// The id is read while the row is certainly alive, and the index is looked up by pointer. Outside
// a merge the removal itself triggers Refresh through the list's signals.
void DevicesViewModel::RemoveRow(DeviceItemViewModel* row)
{
    rows_.remove(row->Id());
    const int index = devices_->IndexOf(row);
    if (index >= 0)
        devices_->RemoveAt(index);
}

// Creates a row with a check box per own tab and registers it in rows_ only. The caller has to put
// it into devices_: ApplyList through Place, Update through Insert.
DeviceItemViewModel* DevicesViewModel::NewRow(const Contracts::DeviceDto& device, bool canManage)
{
    auto* row = new DeviceItemViewModel(device, canManage, technicianId_, time_);
    row->SetTabs(OwnTabs(),
                 [this](DeviceTabChoice* choice, bool checked) { return FileAsync(choice, checked); });
    rows_.insert(row->Id(), row);
    return row;
}

// Brings devices_ into the given order, first by moving as few listed rows as possible and then by
// inserting the new ones. The order must hold every row of the list exactly once: a row missing
// from it would get target 0 and be confused with the first one.
void DevicesViewModel::Place(const QList<DeviceItemViewModel*>& order)
{
    // Where each row of the list goes in the order.
    const QList<QObject*>& items = devices_->Items();
    QHash<const QObject*, qsizetype> target;
    target.reserve(order.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        target.insert(order[i], i);
    std::vector<qsizetype> wanted(std::size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        wanted[std::size_t(i)] = target.value(items[i]);

    // The rows already in order among themselves (the longest such run) stay; each other one moves to just
    // after the row that precedes it in the order.
    std::vector<qsizetype> tails; // per run length, the list index of the smallest end of such a run
    // Finds the longest increasing run of wanted places. For wanted places 2, 0, 1, 3 the row
    // wanting 0 replaces the one wanting 2 as the best end of length 1, then 1 and 3 extend it.
    // tails ends with three entries, so only the row wanting 2 has to move.
    std::vector<qsizetype> previous(wanted.size(), -1);
    for (qsizetype i = 0; i < qsizetype(wanted.size()); ++i) {
        const auto at = std::lower_bound(
            tails.begin(), tails.end(), wanted[std::size_t(i)],
            [&](qsizetype index, qsizetype value) { return wanted[std::size_t(index)] < value; });
        if (at != tails.begin())
            previous[std::size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    // Equal sizes mean that the listed rows are already in order and nothing moves. This also
    // covers an empty list, for which tails.back() below would be undefined.
    if (tails.size() < wanted.size()) {
        std::vector<bool> stays(order.size(), false);
        // New rows are part of the order but not of the list, so the moving pass has to step over
        // their places.
        std::vector<bool> listed(order.size(), false);
        for (const qsizetype t : wanted)
            listed[std::size_t(t)] = true;
        // Follows the links back from the end of the longest run; -1 marks its first row and ends
        // the loop.
        for (qsizetype i = tails.back(); i >= 0; i = previous[std::size_t(i)])
            stays[std::size_t(wanted[std::size_t(i)])] = true;
        const DeviceItemViewModel* before = nullptr;
        for (qsizetype t = 0; t < order.size(); ++t) {
            if (!listed[std::size_t(t)])
                continue;
            DeviceItemViewModel* row = order[t];
            if (!stays[std::size_t(t)]) {
                const int from = devices_->IndexOf(row);
                // Looked up afresh each time, since earlier moves shift the indexes. Without a
                // predecessor the value is -1, which sends the row to index 0.
                const int after = before ? devices_->IndexOf(before) : -1;
                // The target is the index after the row has been taken out. In the example above
                // the row goes from 0 to just behind its predecessor at 2; taking it out shifts
                // that one to 1, so the target is 2 itself. A row coming from further down shifts
                // nothing and goes to after + 1.
                devices_->Move(from, from > after ? after + 1 : after);
            }
            before = row;
        }
    }

    // Then the new rows, each run of them in one insertion before the next row of the list.
    for (qsizetype i = 0; i < order.size();) {
        if (i < devices_->Size() && devices_->At(int(i)) == order[i]) {
            ++i;
            continue;
        }
        // The listed rows are now in order, so whatever stands in the order before the next of
        // them is new. With B, D listed and A, B, C, D, E ordered, A goes in at 0, C at 2 and E at
        // 4, where no next row is left and the run goes to the end.
        QObject* next = i < devices_->Size() ? devices_->At(int(i)) : nullptr;
        QList<QObject*> run;
        for (qsizetype j = i; j < order.size() && order[j] != next; ++j)
            run.append(order[j]);
        devices_->InsertRange(int(i), run);
        i += run.size();
    }
}

// Merges one device. A revoked one only loses its row, and Refresh then follows from the removal
// signal, as merging_ is not set there.
void DevicesViewModel::Update(const Contracts::DeviceDto& device)
{
    DeviceItemViewModel* row = Find(device.Id());
    if (device.IsRevoked()) {
        if (row)
            RemoveRow(row);
        return;
    }
    const bool canManage = CanManage(device);
    {
        const QScopedValueRollback merging(merging_, true);
        if (row) {
            row->Update(device, canManage, technicianId_);
            // The position is computed as if the row were out of the list, which is the index Move
            // expects. The row's own update comes first, because a changed name or online state
            // decides the place.
            const int position = PositionOf(row);
            const int index = devices_->IndexOf(row);
            if (index != position)
                devices_->Move(index, position);
        } else {
            row = NewRow(device, canManage);
            devices_->Insert(PositionOf(row), row);
        }
    }
    // Needed even when no row moved: an update in place can change the online count or the search
    // match without any signal from the list.
    Refresh();
}

// Negative when a comes first. Online rows precede offline ones, whatever their names; equal names
// give 0, with no further tie-break, so the callers decide where equal rows go.
int DevicesViewModel::Compare(const DeviceItemViewModel* a, const DeviceItemViewModel* b) const
{
    if (a->IsOnline() != b->IsOnline())
        return a->IsOnline() ? -1 : 1;
    return a->NameKey(collator_).compare(b->NameKey(collator_));
}

// Binary search for the place behind all rows that sort before the given one or equal to it. It
// works for a listed row and for a new one, whose index is -1.
int DevicesViewModel::PositionOf(const DeviceItemViewModel* row) const
{
    // The other rows are in order: the first of them that sorts after the row.
    const QList<QObject*>& items = devices_->Items();
    const qsizetype self = items.indexOf(row);
    // Numbers the rows as if the given one were absent, since its old place may break the order
    // the search relies on. With five rows and the row itself at 2, k = 0 to 3 reads indexes 0, 1,
    // 3 and 4.
    const auto other = [&](qsizetype k) {
        return static_cast<const DeviceItemViewModel*>(items[self >= 0 && k >= self ? k + 1 : k]);
    };
    qsizetype low = 0;
    qsizetype high = items.size() - (self >= 0 ? 1 : 0);
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        // Equal rows count as before, so the row lands behind them.
        if (Compare(other(middle), row) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return int(low);
}

// Recomputes everything derived from the rows, the search text and the selected tab. It looks at
// all rows each time and signals only the values that changed, so calling it once too often costs
// time but announces nothing.
void DevicesViewModel::Refresh()
{
    int online = 0;
    const QString term = searchText_.trimmed();
    const bool all = selectedTab_->IsAll();
    for (QObject* item : devices_->Items()) {
        auto* row = static_cast<DeviceItemViewModel*>(item);
        if (row->IsOnline())
            ++online;
        // The search and the tab are passed as separate answers. The All tab is never given device
        // ids, so it is let through explicitly; its empty set would otherwise match no row.
        row->SetMatches(term.isEmpty() || row->SearchText().contains(term, Qt::CaseInsensitive),
                        all || selectedTab_->DeviceIds().contains(row->Id()));
    }
    if (onlineCount_ != online) {
        onlineCount_ = online;
        Q_EMIT onlineCountChanged();
    }
    if (empty_ != IsEmpty()) {
        empty_ = IsEmpty();
        Q_EMIT isEmptyChanged();
    }
    for (QObject* item : tabs_->Items()) {
        auto* tab = static_cast<DeviceTabViewModel*>(item);
        if (tab->IsAll()) {
            tab->SetCount(devices_->Size());
            continue;
        }
        // Counts rows rather than the tab's ids, so an id without a row here is not counted. The
        // search does not affect the number.
        int count = 0;
        for (QObject* row : devices_->Items())
            if (tab->DeviceIds().contains(static_cast<DeviceItemViewModel*>(row)->Id()))
                ++count;
        tab->SetCount(count);
    }
    // Has to follow the loop above, because it reads the count just set on the selected tab.
    const bool tabEmpty = loaded_ && !all && selectedTab_->Count() == 0;
    if (tabEmpty_ != tabEmpty) {
        tabEmpty_ = tabEmpty;
        Q_EMIT isTabEmptyChanged();
    }
}

// Shows a failure as text, worded by the given function. A cancellation through the model's own
// stop is silent, while any other cancellation is rethrown to whoever awaits the action, so code
// after a call to Report may not run.
void DevicesViewModel::Report(std::exception_ptr error, QString (*describe)(std::exception_ptr))
{
    if (IsCancellation(error)) {
        if (stop_.stop_requested())
            return;
        std::rethrow_exception(error);
    }
    SetErrorMessage(describe(error));
}

QCoro::Task<> DevicesViewModel::ConnectAsync(DeviceItemViewModel* row)
{
    return OpenAsync(row, false, DevicesTexts::ConnectBusy());
}

QCoro::Task<> DevicesViewModel::ReturnToSessionAsync(DeviceItemViewModel* row)
{
    return OpenAsync(row, false, DevicesTexts::ReturnBusy());
}

QCoro::Task<> DevicesViewModel::TakeOverAsync(DeviceItemViewModel* row)
{
    // Only a Click that returns true goes on to the take-over. Otherwise a finished coroutine is
    // returned; its lambda captures nothing, so nothing dangles once the temporary lambda is gone.
    if (!row || !row->TakeOverConfirmation().Click())
        return []() -> QCoro::Task<> { co_return; }();
    return OpenAsync(row, true, DevicesTexts::TakeOverBusy());
}

// Runs one action with the row marked busy and hands the failure back as a value, so the busy mark
// is cleared on both paths and each caller words its own message. The target must not be null. The
// action is taken by value: its captures then live in this coroutine's frame while it waits.
QCoro::Task<DevicesViewModel::ActionOutcome>
DevicesViewModel::RowActionAsync(DeviceItemViewModel* target, std::function<QCoro::Task<>()> action)
{
    const Core::OwnerWatch owner(this);
    QPointer<DeviceItemViewModel> row(target);
    SetErrorMessage({});
    row->SetIsBusy(true);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // The row can be removed and deleted during the wait, for instance when the device is revoked
    // meanwhile; the QPointer is null then.
    if (row)
        row->SetIsBusy(false);
    co_return ActionOutcome{failure};
}

// Shared by connecting, returning and taking over, which differ in the query of the path and in
// the text for a busy device.
QCoro::Task<> DevicesViewModel::OpenAsync(DeviceItemViewModel* target, bool takeOver, QString busyText)
{
    if (!target)
        co_return;
    const Core::OwnerWatch owner(this);
    const QString path = Contracts::DevicesApi::DevicePath(target->Id()) +
                         (takeOver ? u"/connect?takeOver=true"_qs : u"/connect"_qs);
    const ActionOutcome run = co_await RowActionAsync(target, [this, path, owner]() -> QCoro::Task<> {
        Contracts::SupportRequestDto request =
            co_await api_->SendAsync<Contracts::SupportRequestDto>("POST", path, stop_);
        // The model may have gone while the request was under way, and openSession_ is its member,
        // so it is touched only after the check. Opening the session is part of the action, so the
        // row stays busy until that is done.
        if (!owner.Gone())
            co_await openSession_(std::move(request));
    });
    const std::exception_ptr failure = run.Failure;
    if (owner.Gone() || !failure)
        co_return;
    // These two codes get their own wording here, ahead of Describe, whose text for device_busy is
    // about updates. An error without an API code gives nullopt, matches neither and goes to
    // Report, as a cancellation does.
    const std::optional<QString> code = CodeOf(failure);
    if (code == u"device_busy")
        SetErrorMessage(busyText);
    else if (code == u"take_over_forbidden")
        SetErrorMessage(DevicesTexts::TakeOverForbidden());
    else
        Report(failure, &DevicesViewModel::Describe);
}

QCoro::Task<> DevicesViewModel::WakeAsync(DeviceItemViewModel* target)
{
    if (!target)
        co_return;
    const Core::OwnerWatch owner(this);
    QPointer<DeviceItemViewModel> row(target);
    const QUuid id = target->Id();
    std::optional<Contracts::DeviceWakeResponse> answer;
    // The answer is captured by reference, which holds because this coroutine stays suspended, its
    // locals alive, until the action has finished.
    const ActionOutcome run = co_await RowActionAsync(target, [this, id, &answer]() -> QCoro::Task<> {
        answer = co_await api_->SendAsync<Contracts::DeviceWakeResponse>(
            "POST", Contracts::DevicesApi::WakePath(id), stop_);
    });
    const std::exception_ptr failure = run.Failure;
    if (owner.Gone() || !row)
        co_return;
    if (failure) {
        Report(failure, &DevicesViewModel::Describe);
        co_return;
    }
    // Without a failure the action has run to its end, so the answer is set.
    const QString& outcome = answer->Outcome();
    QStringList via;
    if (answer->Via())
        for (const QString& name : *answer->Via())
            via.append(name);
    // The result is shown on the row, not as the section's message. An outcome other than the
    // three named ones is shown as already online.
    if (outcome == u"sent")
        row->SetWakeStatus(via.isEmpty() ? DevicesTexts::WakeSent()
                                         : DevicesTexts::WakeSentVia(via.join(u", ")));
    else if (outcome == u"no_peer")
        row->SetWakeStatus(DevicesTexts::WakeNoPeer());
    else if (outcome == u"not_wakeable")
        row->SetWakeStatus(DevicesTexts::WakeNotWakeable());
    else
        row->SetWakeStatus(DevicesTexts::WakeAlreadyOnline());
}

QCoro::Task<> DevicesViewModel::UpdateNowAsync(DeviceItemViewModel* target)
{
    if (!target)
        co_return;
    const Core::OwnerWatch owner(this);
    const QUuid id = target->Id();
    const ActionOutcome run = co_await RowActionAsync(
        target, [this, id]() -> QCoro::Task<> { co_await api_->RequestDeviceUpdateAsync(id, stop_); });
    const std::exception_ptr failure = run.Failure;
    if (!owner.Gone() && failure)
        Report(failure, &DevicesViewModel::Describe);
}

QCoro::Task<> DevicesViewModel::RenameAsync(DeviceItemViewModel* target)
{
    if (!target)
        co_return;
    QPointer<DeviceItemViewModel> row(target);
    const QString name = row->EditName().trimmed();
    // A blank or unchanged name needs no request; the box just returns to the current name.
    // Surrounding spaces do not count as a change.
    if (name.isEmpty() || name == row->Name()) {
        row->SetEditName(row->Name());
        co_return;
    }
    const Core::OwnerWatch owner(this);
    const QUuid id = target->Id();
    const ActionOutcome run = co_await RowActionAsync(
        target, [this, id, name]() -> QCoro::Task<> { co_await api_->RenameDeviceAsync(id, name, stop_); });
    const std::exception_ptr failure = run.Failure;
    // After a success nothing is written to the row: its name changes when the device next comes
    // through Update or ApplyList.
    if (owner.Gone() || !row || !failure)
        co_return;
    Report(failure, &DevicesViewModel::Describe);
    // The box returns to the old name after a real failure, but keeps the typed text when the
    // request was merely cancelled.
    if (!IsCancellation(failure))
        row->SetEditName(row->Name());
}

QCoro::Task<> DevicesViewModel::RevokeAsync(DeviceItemViewModel* target)
{
    // Nothing is sent until the row's confirmation accepts the click.
    if (!target || !target->RevokeConfirmation().Click())
        co_return;
    const Core::OwnerWatch owner(this);
    QPointer<DeviceItemViewModel> row(target);
    const QUuid id = target->Id();
    const ActionOutcome run = co_await RowActionAsync(
        target, [this, id]() -> QCoro::Task<> { co_await api_->RevokeDeviceAsync(id, stop_); });
    const std::exception_ptr failure = run.Failure;
    if (owner.Gone())
        co_return;
    // A computer that is already gone counts as removed.
    if (failure && CodeOf(failure) != u"not_found") {
        Report(failure, &DevicesViewModel::Describe);
        co_return;
    }
    // Marks the removal as live news, so that a list requested before it, and still naming the
    // computer, does not bring the row back.
    liveVersions_.Received(id);
    if (row)
        RemoveRow(row);
}

// The flag tells the caller whether the access model was already open (true) or has just been
// created (false).
std::pair<DeviceAccessViewModel*, bool> DevicesViewModel::OpenAccess()
{
    if (accessModel_)
        return {accessModel_, true};
    SetAccessModel(new DeviceAccessViewModel(api_, stop_));
    return {accessModel_, false};
}

// Takes ownership of the new model through its parent; null closes the current one. The old model
// is replaced before the signal and deleted only later from the event loop, so a binding that
// still reads it during the change finds it alive.
void DevicesViewModel::SetAccessModel(DeviceAccessViewModel* model)
{
    if (accessModel_ == model)
        return;
    DeviceAccessViewModel* previous = std::exchange(accessModel_, model);
    if (model)
        model->setParent(this);
    Q_EMIT accessModelChanged();
    if (previous)
        previous->deleteLater();
}

// The counterpart of RowActionAsync for an access editor: the error text goes to the editor
// instead of the section. The target must not be null on entry.
QCoro::Task<> DevicesViewModel::EditorActionAsync(DeviceAccessEditor* target,
                                                  std::function<QCoro::Task<>()> action)
{
    QPointer<DeviceAccessEditor> editor(target);
    editor->SetIsBusy(true);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // An editor deleted during the wait has nowhere to show a result, so the outcome is dropped, a
    // failure included.
    if (!editor)
        co_return;
    editor->SetIsBusy(false);
    if (!failure || (IsCancellation(failure) && stop_.stop_requested()))
        co_return;
    // Failures that DeviceAccessViewModel does not claim to handle go on to the awaiting caller
    // instead of becoming text.
    if (!DeviceAccessViewModel::Handled(failure))
        std::rethrow_exception(failure);
    editor->SetErrorMessage(DeviceAccessViewModel::Describe(failure));
}

QCoro::Task<> DevicesViewModel::EditAccessAsync(DeviceItemViewModel* row)
{
    if (!row)
        co_return;
    QPointer<DeviceAccessEditor> editor(new DeviceAccessEditor(row->Id(), row->Name()));
    // Marked busy before the row receives it, so SaveAccessAsync refuses the editor while it is
    // still waiting to be filled.
    editor->SetIsBusy(true);
    row->SetAccessEditor(editor);
    co_await EditorActionAsync(editor, [this, editor]() -> QCoro::Task<> {
        const Contracts::DeviceAccessStateDto state = co_await api_->GetDeviceAccessAsync(stop_);
        if (editor)
            editor->Fill(&state);
    });
}

// Saves in up to two passes. While the editor shows no loss, a first request asks for the impact;
// if that means a loss, the loss is put into the editor and the save stops. The next call finds
// the loss already shown, skips the question and saves.
QCoro::Task<> DevicesViewModel::SaveAccessAsync(DeviceItemViewModel* row)
{
    if (!row || !row->AccessEditor() || row->AccessEditor()->IsBusy())
        co_return;
    QPointer<DeviceAccessEditor> editor(row->AccessEditor());
    editor->SetErrorMessage({});
    co_await EditorActionAsync(editor, [this, editor]() -> QCoro::Task<> {
        const QString path = Contracts::DeviceAccessApi::DevicePath(editor->DeviceId());
        if (editor->Loss().isEmpty()) {
            const auto impact = co_await api_->SendAsync<Contracts::DeviceAccessImpactDto>(
                "PUT", path, stop_, Server::ApiClient::JsonBody(editor->Request(true)));
            const std::optional<QString> loss = DeviceAccessViewModel::AccessLoss(&impact);
            // Both cases end the save here: the editor has gone during the wait, or there is a
            // loss to show first. Past this point the editor is alive, which the request body
            // below depends on.
            if (!editor || loss) {
                if (editor)
                    editor->SetLoss(*loss);
                co_return;
            }
        }
        co_await api_->SendCoreAsync("PUT", path, stop_, Server::ApiClient::JsonBody(editor->Request(false)));
        // The editor is filled again from the server's state rather than from what was sent.
        const Contracts::DeviceAccessStateDto state = co_await api_->GetDeviceAccessAsync(stop_);
        if (editor) {
            editor->Fill(&state);
            editor->SetSavedMessage(DevicesTexts::AccessSaved());
        }
    });
}

// Turns any failure into a text about a computer. API codes that are not listed share the text for
// an unavailable server, as do unknown exceptions, so the result covers whatever is thrown.
QString DevicesViewModel::Describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppApiException& e) {
        const QString code = e.ErrorCode().value_or(QString());
        if (code == u"forbidden")
            return DevicesTexts::ManageForbidden();
        if (code == u"not_found")
            return DevicesTexts::DeviceGone();
        // Worded for an update request; OpenAsync deals with this code itself before it gets here.
        if (code == u"device_busy")
            return DevicesTexts::UpdateAfterSession();
        if (code == u"device_offline")
            return DevicesTexts::DeviceOffline();
        if (code == u"device_updating")
            return DevicesTexts::DeviceUpdating();
        if (code == u"device_up_to_date")
            return DevicesTexts::DeviceUpToDate();
        if (code == u"validation_failed")
            return DevicesTexts::DeviceNameInvalid(DeviceNameLimit);
        return Localization::AuthTexts::ServerUnavailable();
    } catch (const Server::SessionEndedException&) {
        return Localization::LoginTexts::SessionEnded();
    } catch (const Server::ServerUnavailableException& e) {
        // An answer over the client's limit came and was refused: the server is there, retrying changes
        // nothing, so it is not called unavailable.
        if (IsTooLarge(e.Inner()))
            return Localization::ServerTexts::UnreadableResponse();
        return Localization::AuthTexts::ServerUnavailable();
    } catch (...) {
        return Localization::AuthTexts::ServerUnavailable();
    }
}

// Tabs.

QList<DeviceTabViewModel*> DevicesViewModel::OwnTabs() const
{
    // Starts at 1 to leave out the All tab. Every tab returned therefore has an id, which FindTab
    // and ApplyTabs dereference without a check.
    QList<DeviceTabViewModel*> own;
    for (int i = 1; i < tabs_->Size(); ++i)
        own.append(tabs_->As<DeviceTabViewModel>(i));
    return own;
}

DeviceTabViewModel* DevicesViewModel::FindTab(const QUuid& id) const
{
    for (DeviceTabViewModel* tab : OwnTabs())
        if (*tab->Id() == id)
            return tab;
    return nullptr;
}

QCoro::Task<> DevicesViewModel::ReloadTabsAsync()
{
    const Core::OwnerWatch owner(this);
    // Numbers the loads, as several can be under way at once. If loads 1 and 2 are started and 2
    // is applied first, the answer to 1 is dropped because 1 < 2; if 1 comes first, both are
    // applied in turn.
    const qint64 load = ++tabLoadsStarted_;
    Contracts::List<std::optional<Contracts::DeviceTabDto>> tabs;
    std::exception_ptr failure;
    try {
        tabs = co_await api_->ListDeviceTabsAsync(stop_);
    } catch (...) {
        failure = std::current_exception();
    }
    // A later load was applied meanwhile: this older answer is not the server's state any more.
    if (owner.Gone() || load < tabLoadApplied_)
        co_return;
    if (failure) {
        if (IsCancellation(failure) && stop_.stop_requested())
            co_return;
        // For the tab list as a whole this code is taken to mean that tabs are not offered. It
        // counts as an applied answer: the own tabs are removed and an older load cannot restore
        // them. Other failures leave tabs and number as they were.
        if (CodeOf(failure) == u"not_found") {
            tabLoadApplied_ = load;
            SetTabsAvailable(false);
            ApplyTabs({});
            co_return;
        }
        SetErrorMessage(DescribeTab(failure));
        co_return;
    }
    tabLoadApplied_ = load;
    ApplyTabs(tabs);
    SetTabsAvailable(true);
}

// Rebuilds the strip from the server's list while reusing the tab objects whose ids remain. Each
// row's check boxes are renewed, the selection is kept by id where possible, and Refresh recounts
// at the end.
void DevicesViewModel::ApplyTabs(const Contracts::List<std::optional<Contracts::DeviceTabDto>>& list)
{
    // Copied as an id before anything changes, since the selected tab object may be among those
    // removed.
    const std::optional<QUuid> selected = selectedTab_->Id();
    QList<Contracts::DeviceTabDto> server;
    if (list)
        for (const auto& tab : *list)
            if (tab)
                server.append(*tab);
    QSet<QUuid> ids;
    for (const auto& tab : server)
        ids.insert(tab.Id());
    // Goes backwards because removals shift later tabs, and stops before index 0, where the All
    // tab stays.
    for (int i = tabs_->Size() - 1; i >= 1; --i)
        if (!ids.contains(*tabs_->As<DeviceTabViewModel>(i)->Id()))
            tabs_->RemoveAt(i);
    const int n = static_cast<int>(server.size());
    // Server tab i belongs at index i + 1, behind the All tab. The places to its left are already
    // final, so one move or insertion per tab is enough: the second tab, i = 1, goes to index 2.
    for (int i = 0; i < n; ++i) {
        DeviceTabViewModel* tab = FindTab(server[i].Id());
        if (tab) {
            const int index = tabs_->IndexOf(tab);
            if (index != i + 1)
                tabs_->Move(index, i + 1);
        } else {
            tab = new DeviceTabViewModel(server[i].Name(), server[i].Id(), time_);
            tabs_->Insert(i + 1, tab);
        }
        tab->Update(server[i], n);
    }
    const QList<DeviceTabViewModel*> own = OwnTabs();
    for (QObject* item : devices_->Items())
        static_cast<DeviceItemViewModel*>(item)->SetTabs(
            own, [this](DeviceTabChoice* choice, bool checked) { return FileAsync(choice, checked); });
    DeviceTabViewModel* reselect = selected ? FindTab(*selected) : allTab_;
    // A tab removed here is deleted later: the selection must not keep pointing at it.
    if (!reselect || tabs_->IndexOf(reselect) < 0)
        reselect = allTab_;
    if (reselect != selectedTab_) {
        selectedTab_ = reselect;
        for (QObject* item : tabs_->Items())
            static_cast<DeviceTabViewModel*>(item)->SetIsSelected(item == reselect);
        Q_EMIT selectedTabChanged();
    }
    // Runs even when the selection is unchanged, because the computers filed in the tabs may
    // differ.
    Refresh();
}

void DevicesViewModel::SelectTab(DeviceTabViewModel* tab)
{
    // A tab no longer in the strip is refused, so the selection cannot come to rest on a removed
    // object.
    if (!tab || tab == selectedTab_ || tabs_->IndexOf(tab) < 0)
        return;
    selectedTab_ = tab;
    for (QObject* item : tabs_->Items())
        static_cast<DeviceTabViewModel*>(item)->SetIsSelected(item == tab);
    Q_EMIT selectedTabChanged();
    Refresh();
}

// Runs a tab action and reports its failure in the words for tabs. It returns normally after a
// reported failure, whereas a cancellation not caused by stop leaves through Report.
QCoro::Task<> DevicesViewModel::TabActionAsync(std::function<QCoro::Task<>()> action)
{
    const Core::OwnerWatch owner(this);
    SetErrorMessage({});
    try {
        co_await action();
    } catch (...) {
        if (!owner.Gone())
            Report(std::current_exception(), &DevicesViewModel::DescribeTab);
    }
}

QCoro::Task<> DevicesViewModel::CreateTabAsync()
{
    const QString name = newTabName_.trimmed();
    if (name.isEmpty())
        co_return;
    co_await TabActionAsync([this, name]() -> QCoro::Task<> {
        const Core::OwnerWatch owner(this);
        const Contracts::DeviceTabDto created = co_await api_->CreateDeviceTabAsync(name, stop_);
        if (owner.Gone())
            co_return;
        // Cleared only after the server accepted the tab, so a failed attempt keeps the typed
        // name.
        SetNewTabName({});
        co_await ReloadTabsAsync();
        if (owner.Gone())
            co_return;
        // The tab object exists only once the reload has inserted it. If the reload failed or its
        // list lacks the tab, the selection stays where it is.
        if (DeviceTabViewModel* tab = FindTab(created.Id()))
            SelectTab(tab);
    });
}

QCoro::Task<> DevicesViewModel::CreateTabWithDeviceAsync(DeviceItemViewModel* target)
{
    if (!target || target->NewTabName().trimmed().isEmpty())
        co_return;
    // Name and id are copied before the first wait, and the row is watched, because it may be
    // removed meanwhile.
    QPointer<DeviceItemViewModel> row(target);
    const QString name = target->NewTabName().trimmed();
    const QUuid device = target->Id();
    co_await TabActionAsync([this, row, name, device]() -> QCoro::Task<> {
        const Core::OwnerWatch owner(this);
        const Contracts::DeviceTabDto created = co_await api_->CreateDeviceTabAsync(name, stop_);
        co_await api_->FileDeviceAsync(created.Id(), device, true, stop_);
        if (owner.Gone())
            co_return;
        if (row)
            row->SetNewTabName({});
        co_await ReloadTabsAsync();
    });
}

QCoro::Task<> DevicesViewModel::RenameTabAsync(DeviceTabViewModel* tab)
{
    if (!tab)
        co_return;
    const QString name = tab->EditName().trimmed();
    // The All tab has no id to rename, and a blank or unchanged name needs no request; in each
    // case the edit box returns to the current name.
    if (tab->IsAll() || name.isEmpty() || name == tab->Name()) {
        tab->SetEditName(tab->Name());
        co_return;
    }
    co_await UpdateTabAsync(*tab->Id(), name, std::nullopt);
}

// The step is relative: -1 from position 2 asks for position 1. The strip itself changes only with
// the reload that follows.
QCoro::Task<> DevicesViewModel::MoveTabAsync(DeviceTabViewModel* tab, int step)
{
    if (!tab || tab->IsAll())
        co_return;
    co_await UpdateTabAsync(*tab->Id(), {}, tab->Position() + step);
}

// Carries the id instead of the tab object, which a reload during the wait may remove.
QCoro::Task<> DevicesViewModel::UpdateTabAsync(QUuid tab, QString name, std::optional<int> position)
{
    co_await TabActionAsync([this, tab, name, position]() -> QCoro::Task<> {
        const Core::OwnerWatch owner(this);
        co_await api_->UpdateDeviceTabAsync(tab, name, position, stop_);
        if (!owner.Gone())
            co_await ReloadTabsAsync();
    });
}

QCoro::Task<> DevicesViewModel::DeleteTabAsync(DeviceTabViewModel* tab)
{
    if (!tab || tab->IsAll() || !tab->DeleteConfirmation().Click())
        co_return;
    const QUuid id = *tab->Id();
    co_await TabActionAsync([this, id]() -> QCoro::Task<> {
        const Core::OwnerWatch owner(this);
        co_await api_->DeleteDeviceTabAsync(id, stop_);
        if (!owner.Gone())
            co_await ReloadTabsAsync();
    });
}

QCoro::Task<> DevicesViewModel::FileAsync(DeviceTabChoice* choice, bool checked)
{
    if (!choice)
        co_return;
    // The reload rebuilds the choices: what the call needs is taken now.
    const QUuid tab = choice->TabId();
    const QUuid device = choice->DeviceId();
    const Core::OwnerWatch owner(this);
    SetErrorMessage({});
    std::exception_ptr failure;
    try {
        co_await api_->FileDeviceAsync(tab, device, checked, stop_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (owner.Gone())
        co_return;
    // Always: the boxes and counts return to the server's state, a failed filing undone.
    co_await ReloadTabsAsync();
    // Reported after the reload, so that the reason for the failed filing replaces any message the
    // reload has left.
    if (failure && !owner.Gone())
        Report(failure, &DevicesViewModel::DescribeTab);
}

// The tab meanings come first, because Describe words validation_failed and not_found for a
// computer. Everything else falls through to it.
QString DevicesViewModel::DescribeTab(std::exception_ptr error)
{
    const std::optional<QString> code = CodeOf(error);
    if (code == u"too_many_device_tabs")
        return DevicesTexts::TooManyTabs(TabLimit);
    if (code == u"validation_failed")
        return DevicesTexts::TabNameInvalid(TabNameLimit);
    if (code == u"not_found")
        return DevicesTexts::TabOrDeviceGone();
    return Describe(error);
}

// Commands: made on first use, then kept. Each runs a member coroutine (never a capturing coroutine
// lambda, whose captures would die with the command).

template <class Run> RowCommand* DevicesViewModel::Make(RowCommand*& slot, Run run)
{
    // The slot is a reference to the member, so the first call fills it and later calls return the
    // same command. The model is its parent and deletes it.
    if (!slot)
        slot = new RowCommand(RowCommand::AsyncAction(std::move(run)), this);
    return slot;
}

// The cast yields nullptr for a missing item or one of another type, so each method named in the
// list below has to cope with null.
#define KESTOVA_ROW_COMMAND(Name, slot, Type, Method)                                                        \
    RowCommand* DevicesViewModel::Name()                                                                     \
    {                                                                                                        \
        return Make(slot, [this](QObject* item) { return Method(qobject_cast<Type*>(item)); });              \
    }

KESTOVA_ROW_COMMAND(ConnectCommand, connect_, DeviceItemViewModel, ConnectAsync)
KESTOVA_ROW_COMMAND(ReturnToSessionCommand, return_, DeviceItemViewModel, ReturnToSessionAsync)
KESTOVA_ROW_COMMAND(TakeOverCommand, takeOver_, DeviceItemViewModel, TakeOverAsync)
KESTOVA_ROW_COMMAND(WakeCommand, wake_, DeviceItemViewModel, WakeAsync)
KESTOVA_ROW_COMMAND(UpdateNowCommand, updateNow_, DeviceItemViewModel, UpdateNowAsync)
KESTOVA_ROW_COMMAND(RenameCommand, rename_, DeviceItemViewModel, RenameAsync)
KESTOVA_ROW_COMMAND(RevokeCommand, revoke_, DeviceItemViewModel, RevokeAsync)
KESTOVA_ROW_COMMAND(EditAccessCommand, editAccess_, DeviceItemViewModel, EditAccessAsync)
KESTOVA_ROW_COMMAND(SaveAccessCommand, saveAccess_, DeviceItemViewModel, SaveAccessAsync)
KESTOVA_ROW_COMMAND(CreateTabWithDeviceCommand, createTabWithDevice_, DeviceItemViewModel,
                    CreateTabWithDeviceAsync)
KESTOVA_ROW_COMMAND(RenameTabCommand, renameTab_, DeviceTabViewModel, RenameTabAsync)
KESTOVA_ROW_COMMAND(MoveTabLeftCommand, moveTabLeft_, DeviceTabViewModel, MoveTabLeftAsync)
KESTOVA_ROW_COMMAND(MoveTabRightCommand, moveTabRight_, DeviceTabViewModel, MoveTabRightAsync)
KESTOVA_ROW_COMMAND(DeleteTabCommand, deleteTab_, DeviceTabViewModel, DeleteTabAsync)

#undef KESTOVA_ROW_COMMAND

RowCommand* DevicesViewModel::CreateTabCommand()
{
    return Make(createTab_, [this](QObject*) { return CreateTabAsync(); });
}

RowCommand* DevicesViewModel::SelectTabCommand()
{
    // Selecting a tab waits for nothing, so this command wraps a plain action and does not go
    // through Make, which builds asynchronous ones.
    if (!selectTab_)
        selectTab_ = new RowCommand(
            RowCommand::Action([this](QObject* item) { SelectTab(qobject_cast<DeviceTabViewModel*>(item)); }),
            this);
    return selectTab_;
}

} // namespace Tarnivex::Workspace
