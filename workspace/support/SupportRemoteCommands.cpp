/*
 * Turns each remote command into one HTTP call and its outcome into localized text or a small
 * answer object. The public methods build a route and hand it to SendCommandAsync, directly or
 * through CommandTextAsync, and get back a value or a captured failure. A value is worded at once;
 * a failure is first tested for a cut, and what remains is described as an error. After a wait,
 * this object's members may be read only once the owner watch has shown that it still exists.
 */
#include "SupportRemoteCommands.h"

#include "SupportFailures.h"

#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "server/http/ApiClient.h"

#include "contracts/ComputerInfoContracts.h"
#include "contracts/Routes.h"
#include "localization/SessionsTexts.h"

#include <new>

namespace Tarnivex::Workspace {

using Localization::SessionsTexts;

namespace {

// The answer of one remote command, or its failure.
template <class Response>
QCoro::Task<Attempt<Response>> SendCommandAsync(std::shared_ptr<Server::ApiClient> api, QByteArray method,
                                                QString path, std::stop_token stop)
{
    // The lambda borrows the parameters by reference, which holds because they live in this
    // coroutine's frame until the awaited attempt ends. It moves both strings out, so it is good
    // for one call.
    co_return co_await AttemptAsync(
        [&] { return api->SendAsync<Response>(std::move(method), std::move(path), stop); });
}

} // namespace

SupportRemoteCommands::SupportRemoteCommands(std::shared_ptr<Server::ApiClient> api, std::stop_token stop,
                                             QObject* parent)
    : QObject(parent), api_(std::move(api)), stop_(std::move(stop))
{
}

bool SupportRemoteCommands::Cut(const std::exception_ptr& failure) const
{
    return CancelledBy(failure, stop_);
}

QCoro::Task<ComputerInfoAnswer> SupportRemoteCommands::ComputerInfoAsync(QUuid requestId)
{
    // The watch is taken before the wait, since this object may be destroyed while the request is
    // in flight.
    const Core::OwnerWatch owner(this);
    auto outcome = co_await SendCommandAsync<Contracts::ComputerInfoDto>(
        api_, "GET", Contracts::SupportApi::ComputerInfoPath(requestId), stop_);
    if (outcome.Value)
        co_return ComputerInfoAnswer{std::move(outcome.Value), std::nullopt};
    // Gone comes first: the short circuit keeps Cut from reading stop_ of a destroyed object.
    if (owner.Gone() || Cut(outcome.Failure))
        co_return ComputerInfoAnswer{};
    if (HasErrorCode(outcome.Failure, "computer_info_unavailable"))
        co_return ComputerInfoAnswer{std::nullopt, SessionsTexts::ComputerInfoUnavailable()};
    co_return ComputerInfoAnswer{std::nullopt, DescribeFailure(outcome.Failure)};
}

QCoro::Task<QString> SupportRemoteCommands::SecureAttentionAsync(QUuid requestId)
{
    co_return co_await CommandTextAsync<Contracts::SecureAttentionResponse>(
        Contracts::SupportApi::SecureAttentionPath(requestId),
        [](const Contracts::SecureAttentionResponse& answer) {
            return answer.Sent() ? SessionsTexts::SecureAttentionSent()
                                 : SessionsTexts::SecureAttentionNotSent(RefusalText(ReasonOf(answer)));
        });
}

QCoro::Task<QString> SupportRemoteCommands::LockSessionAsync(QUuid requestId)
{
    co_return co_await CommandTextAsync<Contracts::LockSessionResponse>(
        Contracts::SupportApi::LockPath(requestId), [](const Contracts::LockSessionResponse& answer) {
            return answer.Locked() ? SessionsTexts::SessionLocked()
                                   : SessionsTexts::LockRefused(RefusalText(ReasonOf(answer)));
        });
}

template <class Response>
QCoro::Task<QString> SupportRemoteCommands::CommandTextAsync(QString path,
                                                             std::function<QString(const Response&)> said)
{
    // A value is worded through said, which lives in the coroutine's frame, so that path needs no
    // owner check.
    const Core::OwnerWatch owner(this);
    auto outcome = co_await SendCommandAsync<Response>(api_, "POST", std::move(path), stop_);
    if (outcome.Value)
        co_return said(*outcome.Value);
    co_return owner.Gone() || Cut(outcome.Failure) ? QString(u""_qs) : DescribeFailure(outcome.Failure);
}

QCoro::Task<RestartAnswer> SupportRemoteCommands::RestartComputerAsync(QUuid requestId)
{
    const Core::OwnerWatch owner(this);
    auto outcome = co_await SendCommandAsync<Contracts::RestartComputerResponse>(
        api_, "POST", Contracts::SupportApi::RestartPath(requestId), stop_);
    if (outcome.Value) {
        const QString& said = outcome.Value->Outcome();
        if (said == u"started")
            co_return RestartAnswer{true, SessionsTexts::RestartStarted()};
        // An unconfirmed restart also answers true, with its own text; an outcome other than these
        // two counts as a refusal and carries its reason.
        if (said == u"unconfirmed")
            co_return RestartAnswer{true, SessionsTexts::RestartUnconfirmed()};
        co_return RestartAnswer{false, SessionsTexts::RestartRefused(RefusalText(ReasonOf(*outcome.Value)))};
    }
    if (owner.Gone() || Cut(outcome.Failure))
        co_return RestartAnswer{false, QString(u""_qs)};
    co_return RestartAnswer{false, DescribeFailure(outcome.Failure)};
}

} // namespace Tarnivex::Workspace
