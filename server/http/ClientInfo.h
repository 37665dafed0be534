#pragma once

#include <QString>

namespace Tarnivex::Server {

// This console as the server sees it: its version and the name of the computer it runs on.
class ClientInfo {
public:
    // Throws std::invalid_argument naming "version" or "deviceName" for a blank value.
    ClientInfo(const QString& version, const QString& deviceName);

    static const ClientInfo& Current();

    const QString& Version() const { return version_; }
    const QString& DeviceName() const { return deviceName_; }
    // "Tarnivex.App/<version> (Linux)".
    QString UserAgent() const;

    static QString CurrentVersion();
    static QString BuildDeviceName();
    static QString BuildDeviceName(const QString& machineName, const QString& description);
    static QString TruncateDeviceName(const QString& name);
    // Drops control and format characters, collapses white space, trims.
    static QString Clean(const QString& text);
    static QString OperatingSystemFamily() { return u"Linux"_qs; }

private:
    QString version_;
    QString deviceName_;
};

} // namespace Tarnivex::Server
