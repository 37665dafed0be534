/*
 * Turns Send calls into consecutive POST requests. Send appends to one buffer and starts the
 * PumpAsync coroutine unless it is running; the pump takes the whole buffer, waits for a token and
 * then for the answer, and repeats until the buffer is empty. Stopping is final: after Stop or a
 * failed request, Send drops its data.
 */
#include "server/hub/HubHttpSender.h"

#include "core/OperationCanceledException.h"
#include "server/hub/HubErrors.h"
#include "server/hub/HubHttp.h"

namespace Tarnivex::Server::Hub {

HubHttpSender::HubHttpSender(QNetworkAccessManager& network, const HubConnectionOptions& options)
    : network_(network), options_(options)
{
}

HubHttpSender::~HubHttpSender()
{
    // Ended before the stop request, so a pump that resumes afterwards finds the owner gone and
    // leaves the members alone.
    lifetime_.End();
    stop_.request_stop();
}

void HubHttpSender::Start(QUrl url)
{
    url_ = std::move(url);
}

void HubHttpSender::Send(QByteArray data)
{
    if (stop_.stop_requested())
        return;
    queued_ += data;
    if (!pumping_) {
        pumping_ = true;
        // The task can be dropped: a QCoro task starts at once and runs on without its handle.
        [[maybe_unused]] auto pump = PumpAsync();
    }
}

void HubHttpSender::Stop()
{
    stop_.request_stop();
}

QCoro::Task<void> HubHttpSender::PumpAsync()
{
    const auto owner = lifetime_.Watch();
    const auto stop = stop_.get_token();
    while (!stop.stop_requested() && !queued_.isEmpty()) {
        QByteArray body = std::exchange(queued_, {});
        QString failure;
        try {
            std::optional<QString> token = co_await HubAccessTokenAsync(options_);
            if (owner.Gone() || stop.stop_requested())
                co_return;
            QNetworkRequest request = HubHttp::Request(url_, options_, token);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("text/plain;charset=UTF-8"));
            const HubHttpResponse answer = co_await HubHttp::SendAsync(
                network_, "POST", request, body, options_.RequestTimeout, 64 * 1024, stop);
            if (answer.Status < 200 || answer.Status > 299)
                failure = QStringLiteral("Envoi au hub refusé (HTTP %1).").arg(answer.Status);
        } catch (const Core::OperationCanceledException&) {
            co_return;
        } catch (const std::exception&) {
            failure = QStringLiteral("Envoi au hub impossible.");
        }
        if (owner.Gone())
            co_return;
        if (!failure.isEmpty()) {
            // The state is settled before the callback, which may destroy this sender; nothing
            // after it touches a member.
            pumping_ = false;
            stop_.request_stop();
            if (Failed)
                Failed(failure);
            co_return;
        }
    }
    if (!owner.Gone())
        pumping_ = false;
}

} // namespace Tarnivex::Server::Hub
