/*
 * Builds the JSON of support requests in their different states, each derived from one base
 * record. WaitingRequest writes the common keys, and Connected and DeviceSession then overwrite or
 * add the keys that differ, relying on QJsonObject::insert replacing an existing value. Arguments
 * wraps a finished record as the argument list of a hub call.
 */
#pragma once

// Support request records as the server writes them, for the tests' doubles and fixtures.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace Kestova::Testing::Workspace {

// The records' ids go through this one form, so ids can be compared as plain strings.
inline QString IdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// A waiting code created at `created`, valid for `expiresIn` seconds.
inline QJsonObject WaitingRequest(const QUuid& id, const QDateTime& created, int expiresIn = 600,
                                  const QString& code = QStringLiteral("12345678"))
{
    // The expiry is derived from `created`: 10:00:00 with 600 seconds gives 10:10:00. Pass a UTC
    // time, since Qt::ISODate writes the trailing Z only for UTC. A default QJsonValue is null, so
    // the unset keys are present with a null value.
    return {{QStringLiteral("id"), IdText(id)},
            {QStringLiteral("code"), code},
            {QStringLiteral("status"), QStringLiteral("waiting")},
            {QStringLiteral("createdAt"), created.toString(Qt::ISODate)},
            {QStringLiteral("expiresAt"), created.addSecs(expiresIn).toString(Qt::ISODate)},
            {QStringLiteral("expiresInSeconds"), expiresIn},
            {QStringLiteral("codeEnteredAt"), QJsonValue()},
            {QStringLiteral("clientAddress"), QJsonValue()},
            {QStringLiteral("agent"), QJsonValue()},
            {QStringLiteral("restarting"), false}};
}

// The connection time is fixed and does not follow the request's creation time, so tests should
// not compare the two.
inline QJsonObject Agent(bool online = true, const QString& platform = QStringLiteral("windows"))
{
    return {{QStringLiteral("machineName"), QStringLiteral("POSTE-42")},
            {QStringLiteral("windowsUser"), QStringLiteral("marie")},
            {QStringLiteral("operatingSystem"), QStringLiteral("Windows 11")},
            {QStringLiteral("version"), QStringLiteral("3.1.0")},
            {QStringLiteral("address"), QStringLiteral("203.0.113.7")},
            {QStringLiteral("isOnline"), online},
            {QStringLiteral("connectedAt"), QStringLiteral("2026-03-01T10:00:00Z")},
            {QStringLiteral("platform"), platform}};
}

// The same request once the customer's program joined it.
inline QJsonObject Connected(QJsonObject request, const QString& control = {}, bool online = true)
{
    // The request is taken by value, so the caller's waiting record stays usable for the earlier
    // state.
    request.insert(QStringLiteral("status"), QStringLiteral("agent_connected"));
    // The code counts as entered at the moment of creation, which keeps the record free of a
    // second clock reading.
    request.insert(QStringLiteral("codeEnteredAt"), request.value(QStringLiteral("createdAt")));
    request.insert(QStringLiteral("clientAddress"), QStringLiteral("203.0.113.7"));
    request.insert(QStringLiteral("agent"), Agent(online));
    // An empty `control` is written as null, so the key exists either way.
    request.insert(QStringLiteral("control"), control.isEmpty() ? QJsonValue() : QJsonValue(control));
    return request;
}

// A direct session on an installed device: no code.
inline QJsonObject DeviceSession(const QUuid& id, const QDateTime& created)
{
    // A lifetime of 0 makes `expiresAt` equal to `createdAt`. The code's entry time stays null, as
    // no code was typed.
    QJsonObject request = WaitingRequest(id, created, 0, QString());
    request.insert(QStringLiteral("status"), QStringLiteral("agent_connected"));
    // The device id is random on each call; a test that needs it must read it from the returned
    // record.
    request.insert(QStringLiteral("deviceId"), IdText(QUuid::createUuid()));
    // The agent starts offline here, whereas Connected has it online by default.
    request.insert(QStringLiteral("agent"), Agent(false));
    return request;
}

inline QByteArray Arguments(const QJsonObject& record)
{
    // The array holds one argument, the record itself, giving the form [{...}].
    return QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact);
}

} // namespace Kestova::Testing::Workspace
