/*
 * Suspends the calling coroutine until a network reply finishes, turning a stop request into an
 * abort posted to the reply.
 */
#include "server/http/AwaitReply.h"

#include "core/PostToMain.h"

#include <qcoro/qcoronetworkreply.h>

namespace Tarnivex::Server {

QCoro::Task<void> AwaitReply(QNetworkReply* reply, std::stop_token stop)
{
    std::stop_callback abortOnStop(stop, [reply] { Core::PostToMain(reply, [reply] { reply->abort(); }); });
    if (!reply->isFinished()) {
        co_await qCoro(reply).waitForFinished();
    }
}

} // namespace Tarnivex::Server
