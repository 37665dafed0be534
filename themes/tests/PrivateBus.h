#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace Tarnivex::Themes::Testing {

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
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace Tarnivex::Themes::Testing
