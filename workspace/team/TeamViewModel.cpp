/*
 * Loads the team from the server and publishes it as a summary, a list of rows and an error text.
 * `RefreshAsync` is the one path for the data: a success goes through `Fill` and clears the error,
 * while a failure sets at most the error and leaves the last summary and rows in place. The timer
 * merely calls it again. Disposal stops the timer and signals the stop source, whose token the
 * running request holds and which later refreshes check first.
 */
#include "TeamViewModel.h"

#include "TeamMemberItem.h"

#include "workspace/devices/ObjectListModel.h"

#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"
#include "server/http/ApiClient.h"
#include "server/http/AppApiException.h"
#include "server/http/SessionEndedException.h"

#include "localization/AuthTexts.h"
#include "localization/TeamTexts.h"

#include <algorithm>
#include <new>
#include <typeinfo>

namespace Tarnivex::Workspace {

using Localization::TeamTexts;

TeamViewModel::TeamViewModel(std::shared_ptr<Server::ApiClient> api, QObject* parent)
    : Core::ViewModelBase(parent), api_(std::move(api)), summary_(TeamTexts::Loading())
{
    // Checks the member, because the parameter was already moved from.
    if (!api_)
        throw Core::ArgumentError("api");
    members_ = new ObjectListModel(this);
    timer_.setInterval(RefreshInterval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The lambda captures nothing and takes the task as a parameter, so the task lives in the
        // coroutine's own frame. A capture would dangle, as the closure is gone once this
        // statement ends.
        [](QCoro::Task<void> refresh) -> QCoro::Task<void> {
            try {
                co_await refresh;
            } catch (...) {
                Core::UnexpectedErrors::ReportUi(std::current_exception());
            }
        }(RefreshAsync());
    });
}

TeamViewModel::~TeamViewModel()
{
    Dispose();
}

void TeamViewModel::SetSummary(const QString& value)
{
    if (summary_ == value)
        return;
    summary_ = value;
    Q_EMIT summaryChanged();
}

void TeamViewModel::SetErrorMessage(const QString& value)
{
    // Null means no error and empty does not, yet `QString` compares them as equal.
    if (errorMessage_ == value && errorMessage_.isNull() == value.isNull())
        return;
    // Read before the assignment: replacing one message by another emits `errorMessageChanged`
    // alone.
    const bool had = HasError();
    errorMessage_ = value;
    Q_EMIT errorMessageChanged();
    if (had != HasError())
        Q_EMIT hasErrorChanged();
}

void TeamViewModel::StartRefreshTimer()
{
    // After the disposal the timer cannot be started again.
    if (!stop_.stop_requested())
        timer_.start();
}

void TeamViewModel::StopRefreshTimer()
{
    timer_.stop();
}

void TeamViewModel::Dispose()
{
    // Both calls may be repeated, so an explicit disposal followed by the destructor's is fine.
    timer_.stop();
    stop_.request_stop();
}

QCoro::Task<void> TeamViewModel::RefreshAsync()
{
    // A tick that comes during a slow load is dropped, not queued.
    if (loading_ || stop_.stop_requested())
        co_return;
    const Core::OwnerWatch owner(this);
    loading_ = true;
    const std::stop_token stop = stop_.get_token();
    std::optional<Contracts::TeamDto> team;
    std::exception_ptr failure;
    try {
        team = co_await api_->GetTeamAsync(stop);
    } catch (...) {
        // Kept for later, so that the owner check below comes before any use of a member on both
        // paths.
        failure = std::current_exception();
    }
    // The model may have been destroyed during the wait; from here on only locals may be touched
    // until this check has passed.
    if (owner.Gone())
        co_return;
    loading_ = false;
    if (team) {
        Fill(*team);
        SetErrorMessage(QString());
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        // Leaves the coroutine; on the timer's path the wrapper reports it.
        throw;
    } catch (const Core::OperationCanceledException&) {
        // A cancellation that the disposal did not ask for is shown as an unreachable server.
        if (!stop.stop_requested())
            SetErrorMessage(Localization::AuthTexts::ServerUnavailable());
    } catch (const Server::SessionEndedException&) {
        // The shell signs the technician out; nothing to show here.
    } catch (const Server::AppApiException& e) {
        // The exact type is required: a derived exception carrying the same code gets the general
        // message.
        const bool missing =
            typeid(e) == typeid(Server::AppApiException) && e.ErrorCode() && *e.ErrorCode() == u"not_found";
        SetErrorMessage(missing ? TeamTexts::NotSupported() : Localization::AuthTexts::ServerUnavailable());
    } catch (...) {
        SetErrorMessage(Localization::AuthTexts::ServerUnavailable());
    }
}

void TeamViewModel::Fill(const Contracts::TeamDto& team)
{
    // Points into `team`, so it is valid only during this call. Null entries are left out of the
    // counts too: three listed with one null gives two members.
    std::vector<const Contracts::TeamMemberDto*> members;
    if (const auto& listed = team.Members())
        for (const auto& member : *listed)
            if (member)
                members.push_back(&*member);
    const auto online = std::count_if(members.begin(), members.end(),
                                      [](const Contracts::TeamMemberDto* m) { return m->Online(); });
    SetSummary(TeamTexts::Summary(team.OrganizationName(), TeamTexts::Members(qint64(members.size())),
                                  qint64(online)));
    std::vector<std::unique_ptr<TeamMemberItem>> items;
    items.reserve(members.size());
    for (const Contracts::TeamMemberDto* member : members)
        items.push_back(std::make_unique<TeamMemberItem>(member));
    // Comparing sizes first keeps the index valid in both lists. A changed order counts as a
    // difference.
    bool same = int(items.size()) == members_->Size();
    for (int i = 0; same && i < members_->Size(); ++i)
        same = *members_->As<TeamMemberItem>(i) == *items[std::size_t(i)];
    // An unchanged team keeps its row objects, and the new ones are deleted with `items`.
    if (same)
        return;
    members_->Clear();
    for (auto& item : items)
        members_->Append(item.release());
}

} // namespace Tarnivex::Workspace
