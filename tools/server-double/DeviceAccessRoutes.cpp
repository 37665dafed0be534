// Who sees which devices: the access mode, groups, the intake group and per-device grants.
#include "DoubleJson.h"
#include "RouteFamilies.h"
#include "ServerDouble.h"

namespace Tarnivex::ServerDouble {

namespace {

constexpr auto Access = "/api/app/v1/device-access";

QJsonObject Impact(int lost = 0)
{
    return {{u"accessesLost"_qs, lost}, {u"accountsLosingAccess"_qs, QJsonArray()}, {u"sessionsEnded"_qs, 0}};
}

QJsonArray Groups(ServerDouble& server)
{
    return server.State().DeviceAccess.value(u"groups").toArray();
}

int IndexOfGroup(const QJsonArray& groups, const QUuid& id)
{
    for (int i = 0; i < groups.size(); ++i)
        if (QUuid::fromString(groups[i].toObject().value(u"id").toString()) == id)
            return i;
    return -1;
}

} // namespace

void AddDeviceAccessRoutes(ServerDouble& server)
{
    const QString access = QString::fromLatin1(Access);
    server.AddAuthorized("GET", access, [&server](const DoubleRequest&, const RouteArgs&, const Technician&) {
        return Ok(server.State().DeviceAccess);
    });
    server.AddAuthorized(
        "PUT", access + u"/mode"_qs, [&server](const DoubleRequest& r, const RouteArgs&, const Technician&) {
            const QJsonObject body = BodyObject(r);
            if (!body.value(u"preview").toBool())
                server.State().DeviceAccess.insert(u"restricted"_qs, body.value(u"restricted").toBool());
            return Ok(Impact());
        });
    server.AddAuthorized("POST", access + u"/groups"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs&, const Technician&) {
                             const QJsonObject body = BodyObject(r);
                             if (body.value(u"name").toString().trimmed().isEmpty())
                                 return DoubleResponse::Problem(400, u"validation_failed"_qs);
                             const QJsonObject group{
                                 {u"id"_qs, IdText(QUuid::createUuid())},
                                 {u"name"_qs, body.value(u"name")},
                                 {u"allTechnicians"_qs, body.value(u"allTechnicians").toBool()},
                                 {u"deviceIds"_qs, QJsonArray()},
                                 {u"memberIds"_qs, QJsonArray()}};
                             QJsonArray groups = Groups(server);
                             groups.append(group);
                             server.State().DeviceAccess.insert(u"groups"_qs, groups);
                             return Ok(group);
                         });
    server.AddAuthorized(
        "PUT", access + u"/groups/{}"_qs,
        [&server](const DoubleRequest& r, const RouteArgs& a, const Technician&) {
            QJsonArray groups = Groups(server);
            const int index = IndexOfGroup(groups, a.Id(0));
            if (index < 0)
                return DoubleResponse::Problem(404, u"not_found"_qs);
            const QJsonObject body = BodyObject(r);
            if (!body.value(u"preview").toBool()) {
                QJsonObject group = groups[index].toObject();
                for (const char* member : {"name", "allTechnicians", "memberIds", "deviceIds"})
                    group.insert(QString::fromLatin1(member), body.value(QString::fromLatin1(member)));
                groups[index] = group;
                server.State().DeviceAccess.insert(u"groups"_qs, groups);
            }
            return Ok(Impact());
        });
    server.AddAuthorized("DELETE", access + u"/groups/{}"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs& a, const Technician&) {
                             QJsonArray groups = Groups(server);
                             const int index = IndexOfGroup(groups, a.Id(0));
                             if (index < 0)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             const int lost = groups[index].toObject().value(u"memberIds").toArray().size();
                             if (r.Query.queryItemValue(u"preview"_qs) != u"true") {
                                 groups.removeAt(index);
                                 server.State().DeviceAccess.insert(u"groups"_qs, groups);
                             }
                             return Ok(Impact(lost));
                         });
    server.AddAuthorized(
        "PUT", access + u"/intake-group"_qs,
        [&server](const DoubleRequest& r, const RouteArgs&, const Technician&) {
            const QJsonValue group = BodyObject(r).value(u"groupId");
            if (group.isString() && IndexOfGroup(Groups(server), QUuid::fromString(group.toString())) < 0)
                return DoubleResponse::Problem(404, u"not_found"_qs);
            server.State().DeviceAccess.insert(u"intakeGroupId"_qs, group.isString() ? group : QJsonValue());
            return DoubleResponse::Empty();
        });
    server.AddAuthorized("PUT", access + u"/devices/{}"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs& a, const Technician&) {
                             QJsonArray devices = server.State().DeviceAccess.value(u"devices").toArray();
                             for (int i = 0; i < devices.size(); ++i) {
                                 QJsonObject d = devices[i].toObject();
                                 if (QUuid::fromString(d.value(u"id").toString()) != a.Id(0))
                                     continue;
                                 const QJsonObject body = BodyObject(r);
                                 if (!body.value(u"preview").toBool()) {
                                     d.insert(u"grantedUserIds"_qs, body.value(u"grantedUserIds"));
                                     devices[i] = d;
                                     server.State().DeviceAccess.insert(u"devices"_qs, devices);
                                 }
                                 return Ok(Impact());
                             }
                             return DoubleResponse::Problem(404, u"not_found"_qs);
                         });
}

} // namespace Tarnivex::ServerDouble
