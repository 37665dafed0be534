#pragma once

#include "ComputerInfoAnswer.h"
#include "RestartAnswer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

namespace Tarnivex::Server {
class ApiClient;
}

namespace Tarnivex::Workspace {

// The commands a technician sends to a request's computer from its screen view: the computer's
// information, the secure attention sequence, locking and restarting. Each answers with what the view
// shows; an answer cut by the panel's disposal (its stop token) or by this part's end is empty. UI thread.
class SupportRemoteCommands final : public QObject {
    Q_OBJECT
public:
    SupportRemoteCommands(std::shared_ptr<Server::ApiClient> api, std::stop_token stop, QObject* parent);

    QCoro::Task<ComputerInfoAnswer> ComputerInfoAsync(QUuid requestId);
    QCoro::Task<QString> SecureAttentionAsync(QUuid requestId);
    QCoro::Task<QString> LockSessionAsync(QUuid requestId);
    QCoro::Task<RestartAnswer> RestartComputerAsync(QUuid requestId);

private:
    // Posts a command; the text of its answer, "" when cut, else the failure's.
    template <class Response>
    QCoro::Task<QString> CommandTextAsync(QString path, std::function<QString(const Response&)> said);
    // Whether a failure is a cancellation by the panel's disposal; a foreign cancellation and an
    // out-of-memory failure are thrown again.
    bool Cut(const std::exception_ptr& failure) const;

    std::shared_ptr<Server::ApiClient> api_;
    std::stop_token stop_;
};

} // namespace Tarnivex::Workspace
