#include "server/http/AwaitReply.h"

#include <qcoro/qcoronetworkreply.h>

namespace Tarnivex::Server {

QCoro::Task<void> AwaitReply(QNetworkReply* reply, std::stop_token stop)
{
    std::stop_callback abortOnStop(
        stop, [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); });
    if (!reply->isFinished()) {
        co_await qCoro(reply).waitForFinished();
    }
}

} // namespace Tarnivex::Server
