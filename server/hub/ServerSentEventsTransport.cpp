/*
 * Receives hub bytes from one long-lived GET and sends through sender_ as separate requests.
 * ConnectAsync installs the reply's handlers and waits until the headers show an event stream;
 * OnReadable feeds what arrives to stream_, which hands decoded data to Received. The reply's
 * finished handler reports the end once open_ is set, and stopping_ tells it whether this side
 * asked for it.
 */
#include "server/hub/ServerSentEventsTransport.h"

#include "core/AsyncPromise.h"
#include "server/hub/HubErrors.h"
#include "server/hub/HubHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace Tarnivex::Server::Hub {

ServerSentEventsTransport::ServerSentEventsTransport(QNetworkAccessManager& network,
                                                     const HubConnectionOptions& options)
    : network_(network), options_(options), sender_(network, options_), stream_(options.MaxMessageBytes)
{
    sender_.Failed = [this](QString reason) {
        if (reply_)
            reply_->abort();
        Finish(reason);
    };
}

ServerSentEventsTransport::~ServerSentEventsTransport()
{
    lifetime_.End();
    Discard(reply_);
}

QCoro::Task<void> ServerSentEventsTransport::ConnectAsync(QUrl url, std::optional<QString> accessToken,
                                                          std::stop_token stop)
{
    QNetworkRequest request = HubHttp::Request(url, options_, accessToken);
    request.setRawHeader("Accept", "text/event-stream");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    reply_ = network_.get(request);
    // Bounds what the reply holds unread, so a fast server is slowed down instead of filling
    // memory.
    reply_->setReadBufferSize(HubHttp::ReadBufferBytes);
    Core::AsyncSignal opened;
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [this, opened] {
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray type = reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // The prefix match also accepts parameters, such as "text/event-stream; charset=utf-8".
        if (status == 200 && type.startsWith("text/event-stream")) {
            open_ = true;
            opened.SetValue({});
        } else {
            // The status goes into the error before abort(), whose finished handler sets a general
            // error on the same signal.
            opened.SetError(std::make_exception_ptr(
                HubException(QStringLiteral("Flux d'événements refusé (HTTP %1).").arg(status), status)));
            reply_->abort();
        }
    });
    QObject::connect(reply_, &QNetworkReply::readyRead, reply_, [this] { OnReadable(); });
    QObject::connect(reply_, &QNetworkReply::finished, reply_, [this, opened] {
        opened.SetError(
            std::make_exception_ptr(HubException(QStringLiteral("Flux d'événements impossible."))));
        sender_.Stop();
        // Before the stream opens, a failure reaches the caller through opened alone, not through
        // Closed.
        if (open_)
            Finish(stopping_ ? std::nullopt
                             : std::optional<QString>(QStringLiteral("Flux d'événements interrompu.")));
    });
    co_await opened.WaitAsync(stop);
    sender_.Start(url);
}

void ServerSentEventsTransport::OnReadable()
{
    // Received may destroy the transport, so the callback and the code after Feed both ask owner
    // before touching members.
    const auto owner = lifetime_.Watch();
    const bool ok = stream_.Feed(reply_->readAll(), [this, owner](QByteArray data) {
        if (!owner.Gone() && Received)
            Received(std::move(data));
    });
    if (!owner.Gone() && !ok) {
        sender_.Stop();
        reply_->abort();
        Finish(QStringLiteral("Événement du hub trop volumineux."));
    }
}

void ServerSentEventsTransport::Send(QByteArray data)
{
    if (!IsFinished())
        sender_.Send(std::move(data));
}

void ServerSentEventsTransport::Stop()
{
    // Set before abort(), which makes the finished handler run and read it.
    stopping_ = true;
    sender_.Stop();
    if (reply_ && open_)
        reply_->abort(); // finished follows and reports the end
    else
        Finish(std::nullopt);
}

} // namespace Tarnivex::Server::Hub
