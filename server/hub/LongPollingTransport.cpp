/*
 * Carries hub bytes over plain HTTP requests: ConnectAsync makes a first poll, starts the sender
 * and launches PollLoopAsync, which repeats GETs and hands non-empty bodies to Received. Outgoing
 * bytes go through sender_ as separate requests. stop_ is shared by the sender's failure handler,
 * Stop, the destructor and, during the connect, the caller's token; firing it ends the poll in
 * flight. The loop then reports the end through Finish, which ignores a second report.
 */
#include "server/hub/LongPollingTransport.h"

#include "core/AsyncPromise.h"
#include "server/hub/HubErrors.h"
#include "server/hub/HubHttp.h"

#include <QDateTime>

namespace Tarnivex::Server::Hub {

namespace {

QUrl PollUrl(const QUrl& url)
{
    // A fresh query item per poll keeps caches along the way from answering a poll twice.
    return HubHttp::WithQuery(url, QStringLiteral("_"), QString::number(QDateTime::currentMSecsSinceEpoch()));
}

} // namespace

LongPollingTransport::LongPollingTransport(QNetworkAccessManager& network,
                                           const HubConnectionOptions& options)
    : network_(network), options_(options), sender_(network, options_)
{
    sender_.Failed = [this](QString reason) {
        // The poll loop answers the stop with a DELETE before its own Finish, so this reason is
        // reported first.
        stop_.request_stop();
        Finish(reason);
    };
}

LongPollingTransport::~LongPollingTransport()
{
    // Ended before the stop: a coroutine resumed by request_stop() then sees the owner gone and
    // leaves the members alone.
    lifetime_.End();
    stop_.request_stop();
}

QCoro::Task<void> LongPollingTransport::ConnectAsync(QUrl url, std::optional<QString> accessToken,
                                                     std::stop_token stop)
{
    url_ = url;
    // Links the caller's stop to stop_ only while this coroutine runs; afterwards the loop ends
    // through stop_ alone.
    std::stop_callback onStop(stop, [this] { stop_.request_stop(); });
    // The first poll answers at once: it tells that the server knows the connection.
    const HubHttpResponse first =
        co_await HubHttp::SendAsync(network_, "GET", HubHttp::Request(PollUrl(url_), options_, accessToken),
                                    {}, options_.RequestTimeout, options_.MaxMessageBytes, stop_.get_token());
    if (first.Status != 200)
        throw HubException(QStringLiteral("Interrogation longue refusée (HTTP %1).").arg(first.Status),
                           first.Status);
    sender_.Start(url_);
    if (!first.Body.isEmpty() && Received)
        Received(first.Body);
    [[maybe_unused]] auto loop = PollLoopAsync();
}

QCoro::Task<void> LongPollingTransport::PollLoopAsync()
{
    // Both are local copies, so they can still be read after the transport is destroyed during an
    // await.
    const auto owner = lifetime_.Watch();
    const auto stop = stop_.get_token();
    std::optional<QString> ending;
    try {
        while (!stop.stop_requested()) {
            std::optional<QString> token = co_await HubAccessTokenAsync(options_);
            if (owner.Gone() || stop.stop_requested())
                co_return;
            const HubHttpResponse answer =
                co_await HubHttp::SendAsync(network_, "GET", HubHttp::Request(PollUrl(url_), options_, token),
                                            {}, options_.PollTimeout, options_.MaxMessageBytes, stop);
            if (owner.Gone())
                co_return;
            if (answer.Status == 204)
                break; // the server ended the connection
            if (answer.Status != 200) {
                ending = QStringLiteral("Interrogation longue refusée (HTTP %1).").arg(answer.Status);
                break;
            }
            if (!answer.Body.isEmpty() && Received)
                Received(answer.Body);
        }
    } catch (const Core::OperationCanceledException&) {
        if (owner.Gone())
            co_return;
    } catch (const std::exception&) {
        if (owner.Gone())
            co_return;
        ending = QStringLiteral("Interrogation longue interrompue.");
    }
    // Received may have destroyed the transport; its destructor fires the stop, which leads out of
    // the loop to here.
    if (owner.Gone())
        co_return;
    // A stop from this side is told to the server with a DELETE; after a 204 the server already
    // knows.
    if (stop.stop_requested() && !ending) {
        co_await DeleteAsync();
        if (owner.Gone())
            co_return;
    }
    sender_.Stop();
    Finish(ending);
}

QCoro::Task<void> LongPollingTransport::DeleteAsync()
{
    const auto owner = lifetime_.Watch();
    try {
        std::optional<QString> token = co_await HubAccessTokenAsync(options_);
        if (owner.Gone())
            co_return;
        // An empty stop token, since stop_ has already fired and would cancel this request; five
        // seconds bound the wait instead.
        co_await HubHttp::SendAsync(network_, "DELETE", HubHttp::Request(url_, options_, token), {},
                                    std::chrono::milliseconds(5000), 64 * 1024, {});
    } catch (const std::exception&) {
        // The server forgets the connection on its own when the DELETE does not reach it.
    }
}

void LongPollingTransport::Send(QByteArray data)
{
    if (!IsFinished())
        sender_.Send(std::move(data));
}

void LongPollingTransport::Stop()
{
    sender_.Stop();
    stop_.request_stop();
}

} // namespace Tarnivex::Server::Hub
