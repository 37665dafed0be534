#include "server/hub/HubHttp.h"

#include "core/AsyncPromise.h"
#include "core/PostToMain.h"
#include "server/hub/HubErrors.h"
#include "server/hub/HubTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

namespace Tarnivex::Server::Hub {

QNetworkRequest HubHttp::Request(const QUrl& url, const HubConnectionOptions& options,
                                 const std::optional<QString>& accessToken)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : options.Headers)
        request.setRawHeader(name, value);
    if (accessToken && !accessToken->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QCoro::Task<HubHttpResponse> HubHttp::SendAsync(QNetworkAccessManager& network, QByteArray verb,
                                                QNetworkRequest request, QByteArray body,
                                                std::chrono::milliseconds limit, qsizetype maxBody,
                                                std::stop_token stop)
{
    request.setTransferTimeout(static_cast<int>(limit.count()));
    QNetworkReply* raw = body.isEmpty() ? network.sendCustomRequest(request, verb)
                                        : network.sendCustomRequest(request, verb, body);
    raw->setReadBufferSize(ReadBufferBytes);
    // With a body, the request reaches the network thread only from the event loop, and that thread hears
    // of the buffer's size only from a setting made once the request reached it: set again right behind
    // the start, it holds from the answer's first byte.
    Core::PostToMain(raw, [raw] { raw->setReadBufferSize(ReadBufferBytes); });
    Core::AsyncSignal finished;
    bool tooLarge = false;
    QByteArray answer;
    QObject::connect(raw, &QNetworkReply::finished, [finished] { finished.SetValue({}); });
    QObject::connect(raw, &QObject::destroyed, [finished] { finished.SetValue({}); });
    // Read as it comes: with a bounded read buffer, a body left unread would stall its own transfer.
    const auto drain = [raw, maxBody, &tooLarge, &answer] {
        if (tooLarge || !raw->isOpen())
            return;
        answer += raw->readAll();
        if (answer.size() > maxBody) {
            tooLarge = true;
            answer.clear();
            raw->abort();
        }
    };
    QObject::connect(raw, &QIODevice::readyRead, raw, drain);
    // The manager may go first and take its replies with it.
    QPointer<QNetworkReply> guard(raw);
    const auto discard = qScopeGuard([guard] { HubTransport::Discard(guard.data()); });
    std::stop_callback onStop(stop, [guard] {
        // On the reply's own thread at once (its finished signal then resumes this coroutine through a
        // posted call); from elsewhere, posted to that thread.
        if (guard && guard->thread() == QThread::currentThread()) {
            guard->abort();
            return;
        }
        Core::PostToMain([guard] {
            if (guard)
                guard->abort();
        });
    });
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    QObject::connect(&limitTimer, &QTimer::timeout, raw, [raw] { raw->abort(); });
    limitTimer.start(limit);
    co_await finished.WaitAsync();
    limitTimer.stop();
    if (stop.stop_requested() || !guard)
        throw Core::OperationCanceledException();
    drain();
    if (tooLarge)
        throw HubException(QStringLiteral("Réponse du hub trop volumineuse."));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HubException(QStringLiteral("Le hub n'a pas répondu."));
    co_return HubHttpResponse{status.toInt(), std::move(answer)};
}

QUrl HubHttp::WithQuery(const QUrl& url, const QString& name, const QString& value)
{
    QUrl out(url);
    QUrlQuery query(url);
    query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    out.setQuery(query);
    return out;
}

} // namespace Tarnivex::Server::Hub
