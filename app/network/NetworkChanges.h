#pragma once

#include <QObject>

class QSocketNotifier;

namespace Tarnivex::App {

// Tells when the computer's network addresses or its links change. Works on a plain desktop without a network
// manager: it listens to the kernel's routing notifications (netlink) on a socket notifier of the thread that
// made it, and coalesces a burst of notifications read at once into one signal of each kind.
class NetworkChanges final : public QObject {
    Q_OBJECT
public:
    // Opens its own netlink socket; `socket` hands over one already bound (a test's, opened in another
    // network namespace). Without a socket the source stays silent.
    explicit NetworkChanges(QObject* parent = nullptr, int socket = -1);
    ~NetworkChanges() override;

    bool IsListening() const { return socket_ >= 0; }

    // A netlink socket bound to the address, link and route groups of the calling thread's network namespace,
    // or -1.
    static int OpenSocket();

Q_SIGNALS:
    void addressesChanged();
    void availabilityChanged();

private:
    void Read();

    int socket_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace Tarnivex::App
