#pragma once

#include <QNetworkReply>
#include <qcoro/qcorotask.h>

#include <stop_token>

namespace Tarnivex::Server {

// Awaits `reply` until it finishes; a stop aborts it (on the reply's own thread), and the reply then
// finishes with OperationCanceledError, which the caller maps.
QCoro::Task<void> AwaitReply(QNetworkReply* reply, std::stop_token stop);

} // namespace Tarnivex::Server
