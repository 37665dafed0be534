#pragma once

#include <QByteArray>
#include <QString>

namespace SecretServiceKeyFixture {

// Set in a child started by RunWithoutSecretService: the test body then runs its checks.
bool InChildWithoutSecretService();

struct ChildResult {
    int exitCode = -1;
    QByteArray output;
};

// Runs one test of this program again in a child process whose session bus is a private dbus-daemon with
// no services at all, so no Secret Service answers or can be activated. A process that has already
// talked to the test session's bus keeps that connection, hence the child.
ChildResult RunWithoutSecretService(const QString& testName);

} // namespace SecretServiceKeyFixture
