#pragma once

#include <QThread>

#include <chrono>
#include <functional>

namespace Tarnivex::App {

// The listening side of the activation endpoint, on a thread of its own: a user-only local socket that
// serves one client at a time, accepts only peers of this user, and calls the action for each client
// whose first 8 bytes are exactly the activation message.
class ActivationListener final : public QThread {
public:
    ActivationListener(QString socketPath, std::chrono::milliseconds readLimit,
                       std::function<void()> onActivate);

protected:
    void run() override;

private:
    QString socketPath_;
    std::chrono::milliseconds readLimit_;
    std::function<void()> onActivate_;
};

} // namespace Tarnivex::App
