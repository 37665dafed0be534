/*
 * Asks the server for the signed-in user's profile again and again until an attempt navigates away
 * or the page is cancelled. RunAsync alternates one AttemptAsync with one WaitAsync; the attempt
 * leaves its message and the server's requested delay in failureText_ and retryAfter_, from which
 * the loop chooses the text and the wait. RetryNow ends a wait through retry_, the page token ends
 * everything. RunAsync has to be given PageToken() for SignOutAsync and Dispose to stop it. The
 * page can be destroyed during a co_await, so the loop's coroutines ask their OwnerWatch before
 * touching members again.
 */
#include "app/window/ConnectingViewModel.h"
#include "core/OwnerGuard.h"

#include "app/shell/AppServices.h"
#include "app/window/Navigator.h"
#include "core/DelayAsync.h"
#include "core/OperationCanceledException.h"
#include "core/TimeSource.h"
#include "core/UnexpectedErrors.h"
#include "localization/AuthTexts.h"
#include "localization/ConnectingTexts.h"
#include "server/http/ApiClient.h"
#include "server/http/ClientOutdatedException.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <new>

namespace Tarnivex::App {

using namespace std::chrono_literals;
using Localization::AuthTexts;
using Localization::ConnectingTexts;

namespace {

constexpr auto Forever = std::chrono::hours(1); // a wait without a limit, in slices a timer can hold

std::chrono::nanoseconds Elapsed(const Core::TimeSource& time, std::int64_t since)
{
    const auto units = time.GetTimestamp() - since;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(
        static_cast<long double>(units) * 1e9L / static_cast<long double>(time.TimestampFrequency())));
}

} // namespace

ConnectingViewModel::ConnectingViewModel(Navigator& navigator, Core::TimeSource& time, Random random)
    : navigator_(navigator), time_(time), random_(std::move(random)),
      retryNow_(new Core::Command(Core::Command::Action([this] { RetryNow(); }), this)),
      signOut_(new Core::Command(Core::Command::AsyncAction([this] { return SignOutAsync(); }), this)),
      title_(ConnectingTexts::ConnectingToServer())
{
    // Calling an empty std::function throws, so the default is put in place before the first delay
    // is drawn.
    if (!random_)
        random_ = [] { return QRandomGenerator::global()->generateDouble(); };
}

ConnectingViewModel::~ConnectingViewModel()
{
    // Covers a page destroyed without an earlier Dispose; stopping twice does no harm.
    Dispose();
}

// Doubles the base with each attempt up to 60 s, then keeps half of it and draws the other half,
// so that many consoles do not return at the same moment. Attempt 4 with a draw of 0.5 has a base
// of 8 s and waits 4 + 2 = 6 s; attempt 7 would have 64 s, is cut to 60 and waits 30 to 60 s.
std::chrono::nanoseconds ConnectingViewModel::RetryDelay(int attempt,
                                                         std::optional<std::chrono::nanoseconds> retryAfter,
                                                         double random)
{
    // Keeps the shift defined for an attempt below 1 and for very large counts; the 60 s limit
    // already applies from exponent 6.
    const int exponent = std::clamp(attempt - 1, 0, 10);
    const std::chrono::duration<double> base(std::min(double(1 << exponent), 60.0));
    const double r = std::clamp(random, 0.0, 1.0);
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(base / 2 + r * base / 2);
    // Matters for the first attempt, whose base of 1 s would otherwise give 0.5 to 1 s.
    delay = std::max<std::chrono::nanoseconds>(delay, 1s);
    // The server can only lengthen the wait, and beyond 60 s too: 120 s replaces a computed 6 s, 2
    // s does not.
    if (retryAfter && *retryAfter > delay)
        return *retryAfter;
    return delay;
}

QCoro::Task<> ConnectingViewModel::RunAsync(std::stop_token pageToken)
{
    const Core::OwnerWatch owner(this);
    // A new run starts again from the shortest delay.
    attempts_ = 0;
    for (;;) {
        SetTitle(ConnectingTexts::ConnectingToServer());
        SetDetail(QString());
        SetIsTrying(true);
        SetIsWaiting(false);
        // Both carry results of the previous attempt; an old retryAfter_ would stretch a later
        // delay that the server did not ask for.
        failureText_.clear();
        retryAfter_.reset();

        const Outcome outcome = co_await AttemptAsync(pageToken);
        // The owner comes first, as nothing of the page may be read once it is gone. The token and
        // the outcome live in the coroutine and stay valid.
        if (owner.Gone() || pageToken.stop_requested() || outcome == Outcome::Done)
            co_return;

        bool goOn = false;
        if (outcome == Outcome::Outdated) {
            SetTitle(ConnectingTexts::UpdateRequired());
            SetDetail(AuthTexts::ClientOutdated());
            // Without a countdown only RetryNow or the page token ends this wait.
            goOn = co_await WaitAsync(false, 0s, pageToken, QString());
        } else if (outcome == Outcome::Failed) {
            // The console itself failed, not the server: retrying on its own would fail the same way
            // for ever, so the message stays until the technician asks again.
            SetDetail(failureText_);
            goOn = co_await WaitAsync(false, 0s, pageToken, QString());
        } else {
            // Only unreachable-server results lengthen the delay; an outdated console or a failed
            // home page leaves the count alone.
            ++attempts_;
            SetTitle(ConnectingTexts::ServerUnreachable());
            const auto delay = RetryDelay(attempts_, retryAfter_, random_());
            goOn = co_await WaitAsync(true, delay, pageToken, failureText_);
        }
        if (owner.Gone() || !goOn)
            co_return;
        failureText_.clear();
    }
}

QCoro::Task<ConnectingViewModel::Outcome> ConnectingViewModel::AttemptAsync(std::stop_token pageToken)
{
    const Core::OwnerWatch owner(this);
    // Declared outside the try so that ShowHome can run under its own handlers: an error while
    // building the home page must not pass for an unreachable server.
    std::optional<Contracts::AppUserProfile> profile;
    try {
        auto answer = co_await navigator_.Services().Api().SendAsync<Contracts::AppUserProfile>(
            QByteArrayLiteral("GET"), QStringLiteral("/api/app/v1/me"), pageToken);
        profile.emplace(std::move(answer));
    } catch (const Server::SessionEndedException&) {
        // After a cancellation another page may already be on its way, so no navigation starts
        // from here.
        if (!owner.Gone() && !pageToken.stop_requested())
            navigator_.ShowLogin(navigator_.SessionEndedMessage());
        co_return Outcome::Done;
    } catch (const Server::ClientOutdatedException&) {
        co_return Outcome::Outdated;
    } catch (const Server::ServerUnavailableException& e) {
        if (!owner.Gone()) {
            failureText_ = e.Message();
            if (e.RetryAfter())
                retryAfter_ = std::chrono::duration_cast<std::chrono::nanoseconds>(*e.RetryAfter());
        }
        co_return Outcome::Unavailable;
    } catch (const Server::ApiException& e) {
        if (!owner.Gone())
            failureText_ = e.Message();
        co_return Outcome::Unavailable;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // A cancelled request can end here too. RunAsync tests the token before the outcome, so
        // the Unavailable returned then starts no wait.
        if (!owner.Gone() && !pageToken.stop_requested())
            failureText_ = AuthTexts::ServerUnavailable();
        co_return Outcome::Unavailable;
    }
    // The answer may arrive just after a sign-out; showing the home page then would undo it.
    if (owner.Gone() || pageToken.stop_requested())
        co_return Outcome::Done;
    try {
        navigator_.ShowHome(*profile);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // What the home page had built is gone with the error; the log keeps the details.
        const auto error = std::current_exception();
        Core::UnexpectedErrors::ReportUi(error);
        try {
            // Thrown again only to reach the message, if the error has one.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failureText_ = QString::fromUtf8(e.what());
        } catch (...) {
            failureText_ = AuthTexts::ServerUnavailable();
        }
        co_return Outcome::Failed;
    }
    co_return Outcome::Done;
}

// Each wait has its own stop source, stopped by RetryNow or, through the link, by the page token.
// The result tells the two apart.
QCoro::Task<bool> ConnectingViewModel::WaitAsync(bool countdown, std::chrono::nanoseconds delay,
                                                 std::stop_token pageToken, QString detailText)
{
    const Core::OwnerWatch owner(this);
    SetIsTrying(false);
    SetIsWaiting(true);
    retry_.emplace();
    // The copy also keeps the stop state usable in this coroutine if the page is destroyed during
    // the wait.
    std::stop_source retry = *retry_; // shares the stop state with the member
    // Runs at once when the token is already stopped, so a page cancelled beforehand does not wait
    // at all.
    const std::stop_callback link(pageToken, [retry]() mutable { retry.request_stop(); });
    if (countdown) {
        const auto start = time_.GetTimestamp();
        for (;;) {
            // Measured from the start each time instead of adding up slices, so late timers do not
            // lengthen the whole wait.
            const auto elapsed = Elapsed(time_, start);
            if (elapsed >= delay || retry.stop_requested())
                break;
            const auto remaining = delay - elapsed;
            // Rounds up: 2.3 s left shows 3, exactly 2 s shows 2, and 0 is not shown while time
            // remains.
            const auto seconds = (remaining + 1s - 1ns) / 1s;
            SetDetail(ConnectingTexts::RetryIn(detailText, static_cast<int>(seconds)));
            // Cancellation is the normal early end; the next round sees the stop request and
            // leaves the loop.
            try {
                co_await Core::DelayAsync(time_, std::min<std::chrono::nanoseconds>(remaining, 1s),
                                          retry.get_token());
            } catch (const Core::OperationCanceledException&) {
            }
            if (owner.Gone())
                co_return false;
        }
    } else {
        // When a slice runs out without a stop request, the next one simply begins.
        while (!retry.stop_requested()) {
            try {
                co_await Core::DelayAsync(time_, Forever, retry.get_token());
            } catch (const Core::OperationCanceledException&) {
            }
            if (owner.Gone())
                co_return false;
        }
    }
    // From here until the next wait RetryNow has nothing to stop, so a press during an attempt is
    // not saved up.
    retry_.reset();
    // The retry source is stopped in both cases, so only the page token shows whether to go on.
    co_return !pageToken.stop_requested();
}

void ConnectingViewModel::RetryNow()
{
    if (retry_)
        retry_->request_stop();
}

QCoro::Task<> ConnectingViewModel::SignOutAsync()
{
    SetIsSigningOut(true);
    SetTitle(ConnectingTexts::SigningOut());
    // Stop callbacks run inside request_stop: the request in flight is aborted and the wait ends here.
    page_.request_stop();
    // The reference is copied into the coroutine, so the call does not go through a member of the
    // page.
    Navigator& navigator = navigator_;
    // Shows the sign-in page, which disposes this page: nothing of it is touched afterwards.
    co_await navigator.SignOutAsync();
}

void ConnectingViewModel::Dispose()
{
    page_.request_stop();
}

void ConnectingViewModel::SetTitle(const QString& value)
{
    // An unchanged value raises no signal, so RunAsync can set the whole state each round without
    // disturbing bindings. The other setters do the same.
    if (title_ == value)
        return;
    title_ = value;
    Q_EMIT titleChanged();
}

void ConnectingViewModel::SetDetail(const QString& value)
{
    // QString compares null and empty as equal; the second test still reports a change between the
    // two.
    if (detail_ == value && detail_.isNull() == value.isNull())
        return;
    detail_ = value;
    Q_EMIT detailChanged();
}

void ConnectingViewModel::SetIsTrying(bool value)
{
    if (isTrying_ == value)
        return;
    isTrying_ = value;
    Q_EMIT isTryingChanged();
}

void ConnectingViewModel::SetIsWaiting(bool value)
{
    if (isWaiting_ == value)
        return;
    isWaiting_ = value;
    Q_EMIT isWaitingChanged();
}

void ConnectingViewModel::SetIsSigningOut(bool value)
{
    if (isSigningOut_ == value)
        return;
    isSigningOut_ = value;
    Q_EMIT isSigningOutChanged();
}

} // namespace Tarnivex::App
