/*
 * Carries out one HTTP exchange on the handler's network manager and returns the whole answer or
 * throws. Signal handlers collect the body, and they set a local flag and abort the reply when the
 * body is too large or connecting takes too long. AwaitReply resumes the coroutine once the reply
 * has finished, for whatever reason. The flags are then read before the reply's own error, because
 * an abort looks the same there whoever asked for it. Answers with an error status, such as 404 or
 * 503, are returned and not thrown.
 */
#include "server/http/PrimaryHandler.h"

#include "core/OperationCanceledException.h"
#include "core/PostToMain.h"
#include "server/http/AwaitReply.h"
#include "server/http/HttpRequestException.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace Tarnivex::Server {

namespace {

// Cuts the reply's signal connections and leaves its deletion to the event loop, since a reply
// must not be destroyed while it may still be delivering a signal.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        reply->disconnect();
        reply->deleteLater();
    }
};

bool IsHttpStatusError(QNetworkReply::NetworkError error)
{
    // Content and server errors of the enum carry a real HTTP status, and so does the "invalid operation"
    // that stands for a 400; connection errors and a broken transfer do not.
    const int code = static_cast<int>(error);
    // These are Qt's error numbers, not HTTP statuses: a 404 arrives as ContentNotFoundError (203)
    // and a 503 as ServiceUnavailableError (403).
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

HttpRequestException::Kind KindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return HttpRequestException::Kind::Tls;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return HttpRequestException::Kind::Broken;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return HttpRequestException::Kind::Protocol;
    // Takes whatever is not listed above, such as a refused connection or an unknown host.
    default:
        return HttpRequestException::Kind::Connection;
    }
}

// Fixed texts: Qt's own error strings name the address, which must not reach a trace line.
std::string MessageOf(HttpRequestException::Kind kind)
{
    switch (kind) {
    case HttpRequestException::Kind::Tls:
        return "Échec de la négociation TLS avec le serveur.";
    case HttpRequestException::Kind::Broken:
        return "Connexion au serveur interrompue.";
    case HttpRequestException::Kind::Protocol:
        return "Réponse du serveur mal formée.";
    case HttpRequestException::Kind::TooLarge:
        return "Réponse du serveur trop volumineuse.";
    case HttpRequestException::Kind::Connection:
        break;
    }
    return "Connexion au serveur impossible.";
}

} // namespace

PrimaryHandler::PrimaryHandler(Core::TimeSource& time) : PrimaryHandler(time, Settings{}) {}

PrimaryHandler::PrimaryHandler(Core::TimeSource& time, Settings settings)
    : time_(time), settings_(settings), manager_(std::make_unique<QNetworkAccessManager>())
{
    // Redirects come back as plain 3xx answers. Followed here, they would skip the origin check
    // that the bearer handler makes before it adds the token.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_->setCookieJar(nullptr);
    recycle_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(settings_.ConnectionLifetime));
    QObject::connect(&recycle_, &QTimer::timeout, &recycle_, [this] {
        // Clearing the cache drops the manager's connections, so it is done only when no exchange
        // is running. A skipped tick is not made up: the next try comes one interval later.
        if (inFlight_ == 0)
            manager_->clearConnectionCache();
    });
    recycle_.start();
}

PrimaryHandler::~PrimaryHandler() = default;

QCoro::Task<HttpResponse> PrimaryHandler::SendAsync(HttpRequest request, std::stop_token stop)
{
    // Declared first and so destroyed last of the locals: the manager and the counter outlive the
    // reply and the guard that use them.
    auto keepAlive = shared_from_this();
    // A request that is already stopped ends here, before any connection is opened.
    if (stop.stop_requested())
        throw Core::OperationCanceledException();

    QNetworkRequest outgoing(request.Url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : request.Headers.Fields()) {
        // setRawHeader replaces an earlier value, so fields of one name are joined: "a" and "b" go
        // out as "a, b".
        const QByteArray existing = outgoing.rawHeader(name);
        outgoing.setRawHeader(name, existing.isEmpty() ? value : existing + ", " + value);
    }

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        request.Content ? manager_->sendCustomRequest(outgoing, request.Method, *request.Content)
                        : manager_->sendCustomRequest(outgoing, request.Method));
    reply->setReadBufferSize(settings_.ReadBufferBytes);
    // A request with a body of its own reaches the network thread only from the event loop, after the line
    // above, and that thread hears of the buffer's size only from a setting made once the request reached
    // it: until then it reads without limit. Set again right behind the request's start, it holds before
    // the answer's first byte.
    Core::PostToMain(reply.get(),
                     [raw = reply.get(), size = settings_.ReadBufferBytes] { raw->setReadBufferSize(size); });
    ++inFlight_;
    // Lowers the count on every way out, including the throws below. A count left too high would
    // keep the timer from ever clearing the cache.
    struct InFlight {
        int& count;
        ~InFlight() { --count; }
    } inFlight{inFlight_};

    QByteArray body;
    bool tooLarge = false;
    bool connectTimedOut = false;
    const qint64 limit = request.MaxResponseBytes;
    QNetworkReply* raw = reply.get();
    // Refuses a body by its announced length, before it is read. The count in readyRead is still
    // needed, as a chunked answer announces no length.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, raw] {
        const auto length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (limit >= 0 && length.isValid() && length.toLongLong() > limit) {
            tooLarge = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QIODevice::readyRead, raw, [&, raw] {
        body += raw->readAll();
        // Exactly `limit` bytes pass and one more aborts. Reading at each signal also empties the
        // bounded read buffer, so that the transfer can go on.
        if (limit >= 0 && body.size() > limit) {
            tooLarge = true;
            raw->abort();
        }
    });
    // Limits the connecting phase alone: it starts with the connection attempt and ends when the
    // request is sent. A slow answer is left to the caller's own time limit.
    std::unique_ptr<Core::TimerHandle> connectTimer;
    QObject::connect(raw, &QNetworkReply::socketStartedConnecting, raw, [&, raw] {
        connectTimer = time_.StartTimer(settings_.ConnectTimeout, [&connectTimedOut, raw] {
            connectTimedOut = true;
            Core::PostToMain(raw, [raw] { raw->abort(); });
        });
    });
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [&] { connectTimer.reset(); });

    co_await Server::AwaitReply(raw, stop);
    // The handlers refer to locals of this coroutine, so they are cut off before the body is
    // completed and moved out.
    raw->disconnect(raw, nullptr, raw, nullptr);
    connectTimer.reset();
    // An aborted reply (stopped, timed out, too large) is closed: there is nothing left to read.
    if (!tooLarge && raw->isOpen())
        body += raw->readAll();

    if (tooLarge)
        throw HttpRequestException(HttpRequestException::Kind::TooLarge,
                                   "Réponse du serveur trop volumineuse.");
    if (connectTimedOut)
        throw HttpRequestException(HttpRequestException::Kind::Connection,
                                   "Connexion au serveur trop longue.");
    if (stop.stop_requested())
        throw Core::OperationCanceledException();

    const auto error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error that comes with an HTTP status goes on as an answer, so that callers can read its
    // body, for example the problem code of a 401. The same error without a status means that no
    // answer came, and throws.
    if (error != QNetworkReply::NoError && !(IsHttpStatusError(error) && status.isValid()))
        throw HttpRequestException(KindOf(error), MessageOf(KindOf(error)));
    if (!status.isValid())
        throw HttpRequestException(HttpRequestException::Kind::Protocol, "Réponse du serveur sans statut.");

    HttpResponse response;
    response.StatusCode = status.toInt();
    for (const auto& [name, value] : raw->rawHeaderPairs())
        response.Headers.Add(name, value);
    response.Body = std::move(body);
    co_return response;
}

} // namespace Tarnivex::Server
