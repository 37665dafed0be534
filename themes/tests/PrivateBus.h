#pragma once

#include "ChildProcess.h"

#include <QDBusConnection>
#include <QString>

namespace Kestova::Testing::Themes {

// A session bus of the test's own, so that no desktop portal of the machine answers.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool IsRunning() const { return !address_.isEmpty(); }
    QString Address() const { return address_; }
    // A new named connection to the bus.
    QDBusConnection Connect(const QString& name) const;

private:
    Kestova::Testing::TestProcess daemon_; // a bus of its own: it ends in the destructor, and with the test
    QString address_;
    QStringList names_;
};

} // namespace Kestova::Testing::Themes
