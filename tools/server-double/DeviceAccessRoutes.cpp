// Who sees which devices: the access mode, groups, the intake group and per-device grants.
#include "DoubleJson.h"
#include "RouteFamilies.h"
#include "ServerDouble.h"

#include <QPair>
#include <QSet>

namespace Tarnivex::ServerDouble {

namespace {

// Registers the HTTP routes that read and change one JSON access state, held in
// server.State().DeviceAccess. Handlers that can take access away edit a copy of that state and
// hand it to Change, which measures the copy against the stored state through Impact and then
// stores it unless a preview was asked for. Impact rests on Visibility, which expands a state into
// account and device pairs that can be subtracted as sets. Creating a group and choosing the
// intake group change nobody's visibility, so those two handlers write to the state directly.
constexpr auto Access = "/api/app/v1/device-access";

using Pairs = QSet<QPair<QString, QString>>; // (account id, device id)

// Ids are compared as parsed UUIDs, so a difference in letter case or braces does not matter. A
// list that is absent or not an array reads as empty and gives false. Both sides need to be valid
// UUID text, because any text that fails to parse becomes the same null id.
bool Holds(const QJsonValue& list, const QString& id)
{
    for (const QJsonValue& v : list.toArray())
        if (QUuid::fromString(v.toString()) == QUuid::fromString(id))
            return true;
    return false;
}

// Who sees which device under an access state: every active account sees everything while access is open
// to all; by groups, an administrator sees everything and a technician what its groups and direct grants
// give it.
Pairs Visibility(const QJsonObject& access)
{
    Pairs seen;
    // A state without a boolean `restricted` reads as false, which means open to all active
    // accounts.
    const bool restricted = access.value(u"restricted").toBool();
    for (const QJsonValue& a : access.value(u"accounts").toArray()) {
        const QJsonObject account = a.toObject();
        // An inactive account contributes no pairs, so it can neither see a device nor be reported
        // as losing one.
        if (!account.value(u"isActive").toBool())
            continue;
        const QString who = account.value(u"id").toString();
        const bool admin = account.value(u"role").toString() == u"OrganizationAdmin";
        for (const QJsonValue& d : access.value(u"devices").toArray()) {
            const QJsonObject device = d.toObject();
            const QString what = device.value(u"id").toString();
            // The cheap reasons come first; when one of them holds, the group loop below stops on
            // its first pass.
            bool sees = !restricted || admin || Holds(device.value(u"grantedUserIds"), who);
            for (const QJsonValue& g : access.value(u"groups").toArray()) {
                const QJsonObject group = g.toObject();
                if (sees)
                    break;
                // Both halves must hold in the same group. If group 1 lists the device but not the
                // account, and group 2 lists the account but not the device, the account still
                // does not see it.
                sees = Holds(group.value(u"deviceIds"), what) &&
                       (group.value(u"allTechnicians").toBool() || Holds(group.value(u"memberIds"), who));
            }
            // Both ids are written back from the parsed UUID, giving one spelling per id. The set
            // difference and lookups in Impact compare plain strings and would miss matches
            // otherwise.
            if (sees)
                seen.insert({QUuid::fromString(who).toString(), QUuid::fromString(what).toString()});
        }
    }
    return seen;
}

// What going from one state to the other costs: the accesses lost, the names of the accounts losing one,
// and the support sessions in progress whose technician loses the device.
QJsonObject Impact(ServerDouble& server, const QJsonObject& before, const QJsonObject& after)
{
    // This keeps pairs present before and gone after; gained access is not counted. With before
    // {(A,1),(A,2),(B,1)} and after {(A,1),(B,2)}, the lost pairs are (A,2) and (B,1): two
    // accesses, and both A and B are named.
    const Pairs lost = Visibility(before) - Visibility(after);
    QJsonArray names;
    // Walking the accounts instead of the lost pairs keeps the names in account order, since a
    // QSet has no order of its own.
    for (const QJsonValue& a : before.value(u"accounts").toArray()) {
        const QString who = QUuid::fromString(a.toObject().value(u"id").toString()).toString();
        for (const auto& pair : lost)
            if (pair.first == who) {
                names.append(a.toObject().value(u"displayName"));
                // One lost device is enough to name the account; without the break an account
                // losing three devices would be listed three times.
                break;
            }
    }
    int sessions = 0;
    // Sessions are read from the live device list, not from the `devices` array inside the access
    // state. Each device carries one active technician, so it adds at most one to the count.
    // Nothing is ended here; the number is only reported.
    for (const QJsonObject& device : server.State().Devices) {
        const QString holder = device.value(u"activeTechnicianId").toString();
        if (!holder.isEmpty() &&
            lost.contains({QUuid::fromString(holder).toString(),
                           QUuid::fromString(device.value(u"id").toString()).toString()}))
            ++sessions;
    }
    return {{u"accessesLost"_qs, static_cast<int>(lost.size())},
            {u"accountsLosingAccess"_qs, names},
            {u"sessionsEnded"_qs, sessions}};
}

// Answers the impact of `after` and keeps it unless the body asks for a preview.
DoubleResponse Change(ServerDouble& server, const QJsonObject& after, bool preview)
{
    // The impact has to be taken before the assignment below, since it compares the stored state
    // with the new one. Afterwards both would be equal and the losses would come out as zero.
    const QJsonObject impact = Impact(server, server.State().DeviceAccess, after);
    if (!preview)
        server.State().DeviceAccess = after;
    return Ok(impact);
}

// Returns a separate array value: editing it leaves the state alone until the caller inserts it
// back under `groups`.
QJsonArray Groups(ServerDouble& server)
{
    return server.State().DeviceAccess.value(u"groups").toArray();
}

// Gives the position of the group, so that callers can replace or remove it in their copy of the
// array, or -1 when no group has the id.
int IndexOfGroup(const QJsonArray& groups, const QUuid& id)
{
    for (int i = 0; i < groups.size(); ++i)
        if (QUuid::fromString(groups[i].toObject().value(u"id").toString()) == id)
            return i;
    return -1;
}

} // namespace

// The handlers keep a reference to `server`, not a copy, so the server must outlive the routes
// registered here.
void AddDeviceAccessRoutes(ServerDouble& server)
{
    const QString access = QString::fromLatin1(Access);
    server.AddAuthorized("GET", access, [&server](const DoubleRequest&, const RouteArgs&, const Technician&) {
        return Ok(server.State().DeviceAccess);
    });
    server.AddAuthorized("PUT", access + u"/mode"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs&, const Technician&) {
                             const QJsonObject body = BodyObject(r);
                             QJsonObject after = server.State().DeviceAccess;
                             // A body without a boolean `restricted` reads as false, the open
                             // mode.
                             after.insert(u"restricted"_qs, body.value(u"restricted").toBool());
                             return Change(server, after, body.value(u"preview").toBool());
                         });
    server.AddAuthorized("POST", access + u"/groups"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs&, const Technician&) {
                             const QJsonObject body = BodyObject(r);
                             // Trimming serves the check alone: a name of nothing but spaces is
                             // refused, while an accepted name is stored as it was sent.
                             if (body.value(u"name").toString().trimmed().isEmpty())
                                 return DoubleResponse::Problem(400, u"validation_failed"_qs);
                             // The new group lists no devices, so Visibility gives the same pairs
                             // with or without it. That is why this handler skips Change and
                             // answers the group itself, including the id the caller needs for
                             // later requests.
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
    server.AddAuthorized("PUT", access + u"/groups/{}"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs& a, const Technician&) {
                             QJsonArray groups = Groups(server);
                             const int index = IndexOfGroup(groups, a.Id(0));
                             if (index < 0)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             const QJsonObject body = BodyObject(r);
                             QJsonObject group = groups[index].toObject();
                             // These four members are replaced as a whole, not merged. One that is
                             // missing from the body comes back as an undefined value, and
                             // inserting that removes the key from the group. The id is not in the
                             // list, so a body cannot change it.
                             for (const char* member : {"name", "allTechnicians", "memberIds", "deviceIds"})
                                 group.insert(QString::fromLatin1(member),
                                              body.value(QString::fromLatin1(member)));
                             groups[index] = group;
                             QJsonObject after = server.State().DeviceAccess;
                             after.insert(u"groups"_qs, groups);
                             return Change(server, after, body.value(u"preview").toBool());
                         });
    server.AddAuthorized("DELETE", access + u"/groups/{}"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs& a, const Technician&) {
                             QJsonArray groups = Groups(server);
                             const int index = IndexOfGroup(groups, a.Id(0));
                             if (index < 0)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             groups.removeAt(index);
                             QJsonObject after = server.State().DeviceAccess;
                             after.insert(u"groups"_qs, groups);
                             // The preview flag comes from the query here, not from the body, and
                             // must be exactly `true`; any other text or no flag carries out the
                             // deletion.
                             return Change(server, after, r.Query.queryItemValue(u"preview"_qs) == u"true");
                         });
    server.AddAuthorized(
        "PUT", access + u"/intake-group"_qs,
        [&server](const DoubleRequest& r, const RouteArgs&, const Technician&) {
            const QJsonValue group = BodyObject(r).value(u"groupId");
            // Only a string is looked up, and it must name an existing group. Null, a missing
            // member or any other type passes this check and clears the intake group below by
            // storing null.
            if (group.isString() && IndexOfGroup(Groups(server), QUuid::fromString(group.toString())) < 0)
                return DoubleResponse::Problem(404, u"not_found"_qs);
            // Visibility does not read `intakeGroupId`, so there is no impact to work out and the
            // answer is empty.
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
                                 // The grants are replaced by the list in the body; a body without
                                 // one removes the key, which Holds then reads as no grants.
                                 d.insert(u"grantedUserIds"_qs, body.value(u"grantedUserIds"));
                                 devices[i] = d;
                                 QJsonObject after = server.State().DeviceAccess;
                                 after.insert(u"devices"_qs, devices);
                                 // The device's groups are the ones that list it now.
                                 QJsonArray groups = after.value(u"groups").toArray();
                                 // The id is taken as the access state spells it, so the entry
                                 // added to a group matches the device's own text.
                                 const QJsonValue id = d.value(u"id");
                                 for (int g = 0; g < groups.size(); ++g) {
                                     QJsonObject group = groups[g].toObject();
                                     QJsonArray members;
                                     // The device is first dropped from the group's list and then
                                     // added back if the body names the group. This prevents
                                     // duplicates and also handles removal. For device 1 with
                                     // groups G1 [1,2] and G2 [3] and `groupIds` [G2], the result
                                     // is G1 [2] and G2 [3,1].
                                     for (const QJsonValue& v : group.value(u"deviceIds").toArray())
                                         if (QUuid::fromString(v.toString()) != a.Id(0))
                                             members.append(v);
                                     if (Holds(body.value(u"groupIds"), group.value(u"id").toString()))
                                         members.append(id);
                                     group.insert(u"deviceIds"_qs, members);
                                     groups[g] = group;
                                 }
                                 after.insert(u"groups"_qs, groups);
                                 // Grants and group lists go into the same new state, so a device
                                 // moved from a group to a direct grant for the same technician
                                 // does not count as lost.
                                 return Change(server, after, body.value(u"preview").toBool());
                             }
                             // Reached only when the loop matched no device, since a match returns
                             // from inside it.
                             return DoubleResponse::Problem(404, u"not_found"_qs);
                         });
}

} // namespace Tarnivex::ServerDouble
