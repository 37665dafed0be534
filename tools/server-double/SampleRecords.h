#pragma once

#include "DoubleJson.h"
#include "DoubleState.h"

#include <QDateTime>
#include <QJsonObject>

namespace Tarnivex::ServerDouble {

// The records of the sample data, made alike by the seed and by the live demo.

// An enrolled Windows computer, online or not (one that is off can be woken).
inline QJsonObject SampleDevice(const QString& name, const QString& machine, bool online,
                                const QDateTime& now, const QDateTime& enrolledAt,
                                const QString& enrolledByName)
{
    return QJsonObject{{u"id"_qs, IdText(QUuid::createUuid())},
                       {u"name"_qs, name},
                       {u"machineName"_qs, machine},
                       {u"operatingSystem"_qs, u"Windows 11 Professionnel"_qs},
                       {u"agentVersion"_qs, u"3.4.1"_qs},
                       {u"isOnline"_qs, online},
                       {u"lastSeenAt"_qs, now.toString(Qt::ISODate)},
                       {u"enrolledAt"_qs, enrolledAt.toString(Qt::ISODate)},
                       {u"enrolledByName"_qs, enrolledByName},
                       {u"isRevoked"_qs, false},
                       {u"canWake"_qs, !online}};
}

// A device's entry in the access state, granted to nobody.
inline QJsonObject AccessDevice(const QJsonObject& device)
{
    return QJsonObject{{u"id"_qs, device.value(u"id")},
                       {u"name"_qs, device.value(u"name")},
                       {u"machineName"_qs, device.value(u"machineName")},
                       {u"grantedUserIds"_qs, QJsonArray()}};
}

// An account's entry in the access state.
inline QJsonObject AccessAccount(const Technician& technician)
{
    return QJsonObject{{u"id"_qs, IdText(technician.Id)},
                       {u"displayName"_qs, technician.DisplayName},
                       {u"email"_qs, technician.Email},
                       {u"role"_qs, technician.Role},
                       {u"isActive"_qs, true}};
}

} // namespace Tarnivex::ServerDouble
