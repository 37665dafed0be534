// Devices and the technician's device tabs.
#include "DoubleJson.h"
#include "RouteFamilies.h"
#include "ServerDouble.h"
#include "SupportRequestRoutes.h"

#include <QTimer>

#include <algorithm>

namespace Tarnivex::ServerDouble {

namespace {

// Registers the HTTP routes for devices, for connecting to one, and for each technician's own tabs
// that file devices. Devices and support requests are JSON objects in lists on server.State(), and
// handlers find a device or tab by id and edit it in place. A connect marks the device as held and
// appends a request; in a live demo a timer later finds that request again and completes it as if
// the device had answered. Tabs are kept per technician while the devices filed in them are stored
// apart under the tab's id, and TabJson joins the two for an answer.
constexpr auto Devices = "/api/app/v1/devices";
constexpr auto Tabs = "/api/app/v1/me/device-tabs";
// The server's limits: a device name of 1 to 100 characters, at most 30 tabs a technician, tab names of 1
// to 40 characters.
constexpr int DeviceNameLimit = 100;
// The check when creating a tab uses >=, so the thirtieth tab is accepted and the thirty-first
// refused.
constexpr int TabLimit = 30;
constexpr int TabNameLimit = 40;

// Emptiness is judged on the trimmed name but length on the name as sent, so surrounding spaces
// count. With a limit of 40, a name of 38 letters and 3 spaces is 41 long and fails.
bool ValidName(const QString& name, int limit)
{
    return !name.trimmed().isEmpty() && name.size() <= limit;
}

// The pointer leads into the list itself, so writing through it changes the state. It holds only
// until the list gains, loses or moves elements; null means no object has the id.
QJsonObject* FindById(QList<QJsonObject>& list, const QUuid& id)
{
    for (auto& o : list)
        if (QUuid::fromString(o.value(u"id").toString()) == id)
            return &o;
    return nullptr;
}

// Works on a copy, so `deviceIds` appears in the answer and is not written into the stored tab.
QJsonObject TabJson(const QJsonObject& tab, const QList<QUuid>& devices)
{
    QJsonObject out = tab;
    QJsonArray ids;
    for (const QUuid& d : devices)
        ids.append(IdText(d));
    out.insert(u"deviceIds"_qs, ids);
    return out;
}

// The standalone demo's device answers its connect: its computer (the agent double's screens, shown as the
// device's own unattended Windows computer) joins the session, publishes its elevation key and grants
// control, pushed to the technician who connected.
void DeviceAnswersLater(ServerDouble& server, const QUuid& id, const QJsonObject& device)
{
    // The id and the device are captured by value: the device is shown as it was at the connect,
    // and the request is looked up afresh when the timer fires. A pointer taken now could be stale
    // by then, as the request list may have grown.
    QTimer::singleShot(server.State().DeviceAnswersAfterMs, [&server, id, device] {
        QJsonObject* request = FindRequest(server, id);
        // A request that is gone or has left the `active` status during the delay is left alone:
        // no agent is added and nothing is pushed.
        if (!request || request->value(u"status").toString() != u"active")
            return;
        const QString now = server.Now().toString(Qt::ISODate);
        request->insert(u"status"_qs, u"agent_connected"_qs);
        request->insert(u"clientAddress"_qs, u"127.0.0.1"_qs);
        request->insert(u"agent"_qs, QJsonObject{{u"machineName"_qs, device.value(u"machineName")},
                                                 {u"windowsUser"_qs, u"SYSTEM"_qs},
                                                 {u"operatingSystem"_qs, device.value(u"operatingSystem")},
                                                 {u"version"_qs, device.value(u"agentVersion")},
                                                 {u"address"_qs, u"127.0.0.1"_qs},
                                                 {u"isOnline"_qs, true},
                                                 {u"isUnattended"_qs, true},
                                                 {u"connectedAt"_qs, now},
                                                 {u"platform"_qs, u"windows"_qs},
                                                 {u"country"_qs, u"CH"_qs}});
        request->insert(u"control"_qs, u"granted"_qs);
        PublishElevationKey(server, id);
        // The push comes last so that it follows the status, agent and control fields set above.
        PushRequest(server, *request);
    });
}

} // namespace

// Each handler holds `server` by reference, so it must outlive these routes and the timers they
// start.
void AddDeviceRoutes(ServerDouble& server)
{
    const QString devices = QString::fromLatin1(Devices);
    const QString device = devices + u"/{}"_qs;
    server.AddAuthorized("GET", devices,
                         [&server](const DoubleRequest&, const RouteArgs&, const Technician&) {
                             return Ok(ToArray(server.State().Devices));
                         });
    server.AddAuthorized("PATCH", device,
                         [&server](const DoubleRequest& r, const RouteArgs& a, const Technician&) {
                             QJsonObject* d = FindById(server.State().Devices, a.Id(0));
                             const QString name = BodyObject(r).value(u"name").toString();
                             if (!d)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             // The lookup is checked before the name, so an unknown device answers
                             // 404 even when the name is bad as well.
                             if (!ValidName(name, DeviceNameLimit))
                                 return DoubleResponse::Problem(400, u"validation_failed"_qs);
                             d->insert(u"name"_qs, name);
                             return DoubleResponse::Empty();
                         });
    server.AddAuthorized("DELETE", device,
                         [&server](const DoubleRequest&, const RouteArgs& a, const Technician&) {
                             QJsonObject* d = FindById(server.State().Devices, a.Id(0));
                             if (!d)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             // The device is marked, not removed, so it stays in the list and
                             // later lookups by id still find it.
                             d->insert(u"isRevoked"_qs, true);
                             return DoubleResponse::Empty();
                         });
    server.AddAuthorized("POST", device + u"/update"_qs,
                         [&server](const DoubleRequest&, const RouteArgs& a, const Technician&) {
                             QJsonObject* d = FindById(server.State().Devices, a.Id(0));
                             if (!d)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             d->insert(u"updateStatus"_qs, u"pending"_qs);
                             return DoubleResponse::Empty();
                         });
    server.AddAuthorized(
        "POST", device + u"/wake"_qs, [&server](const DoubleRequest&, const RouteArgs& a, const Technician&) {
            // The device only has to exist; its online state is not consulted and the outcome is
            // the same fixed answer each time.
            if (!FindById(server.State().Devices, a.Id(0)))
                return DoubleResponse::Problem(404, u"not_found"_qs);
            return Ok(QJsonObject{{u"outcome"_qs, u"sent"_qs}, {u"via"_qs, QJsonArray{u"POSTE-RELAIS"_qs}}});
        });
    server.AddAuthorized("POST", device + u"/connect"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs& a, const Technician& t) {
                             QJsonObject* d = FindById(server.State().Devices, a.Id(0));
                             if (!d)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             // A takeover skips both checks below, the reuse of the technician's
                             // own session and the busy refusal, and goes straight to a new
                             // request.
                             const bool takeOver = r.Query.queryItemValue(u"takeOver"_qs) == u"true";
                             // The technician's own session in progress is answered again: a device is busy
                             // only with another technician.
                             if (!takeOver && d->value(u"activeTechnicianId").toString() == IdText(t.Id)) {
                                 const QString active = d->value(u"activeRequestId").toString();
                                 for (const QJsonObject& request : server.State().SupportRequests)
                                     if (request.value(u"id").toString() == active)
                                         return Ok(request);
                             }
                             // The holder's name is what marks a device as busy, and it is passed
                             // along with the 409 answer so that the caller can learn who has it.
                             if (!d->value(u"activeTechnicianName").toString().isEmpty() && !takeOver)
                                 return DoubleResponse::Problem(409, u"device_busy"_qs,
                                                                d->value(u"activeTechnicianName").toString());
                             // The two expiry members describe the same 600 seconds: a request
                             // created at 10:00:00 expires at 10:10:00. The `active` status
                             // matters later, as DeviceAnswersLater completes a request only while
                             // it still has it.
                             QJsonObject request{
                                 {u"id"_qs, IdText(QUuid::createUuid())},
                                 {u"code"_qs, QJsonValue()},
                                 {u"status"_qs, u"active"_qs},
                                 {u"createdAt"_qs, server.Now().toString(Qt::ISODate)},
                                 {u"expiresAt"_qs, server.Now().addSecs(600).toString(Qt::ISODate)},
                                 {u"expiresInSeconds"_qs, 600},
                                 {u"deviceId"_qs, IdText(a.Id(0))},
                                 {u"restarting"_qs, false}};
                             // These three members belong together. The request id lets the same
                             // technician get this session back, the name drives the busy check,
                             // and the technician id is what Impact in the device access routes
                             // compares with lost accesses. A takeover overwrites all three.
                             d->insert(u"activeRequestId"_qs, request.value(u"id"));
                             d->insert(u"activeTechnicianName"_qs, t.DisplayName);
                             d->insert(u"activeTechnicianId"_qs, IdText(t.Id));
                             // The list gets its own copy, so the answer below shows the request
                             // as `active`, and what the timer changes later is seen only in the
                             // stored one. It must be in the list before the timer fires, because
                             // it is found there by id.
                             server.State().SupportRequests.append(request);
                             if (server.State().LiveDemo) {
                                 const QUuid id = QUuid::fromString(request.value(u"id").toString());
                                 // The owner is recorded before the device's answer is scheduled,
                                 // so it is already known when the request is pushed.
                                 server.State().RequestOwners.insert(id, t.Id);
                                 // An offline device stays silent: the console's wait and its wake are seen.
                                 if (d->value(u"isOnline").toBool())
                                     DeviceAnswersLater(server, id, *d);
                             }
                             return Ok(request);
                         });

    const QString tabs = QString::fromLatin1(Tabs);
    const QString tab = tabs + u"/{}"_qs;
    server.AddAuthorized("GET", tabs, [&server](const DoubleRequest&, const RouteArgs&, const Technician& t) {
        QJsonArray out;
        // Reading with value() gives an empty list for a technician without tabs, and so an empty
        // array, without adding an entry to the state.
        for (const auto& tab : server.State().DeviceTabs.value(t.Id))
            out.append(TabJson(
                tab, server.State().TabDevices.value(QUuid::fromString(tab.value(u"id").toString()))));
        return Ok(out);
    });
    server.AddAuthorized(
        "POST", tabs, [&server](const DoubleRequest& r, const RouteArgs&, const Technician& t) {
            const QString name = BodyObject(r).value(u"name").toString();
            if (!ValidName(name, TabNameLimit))
                return DoubleResponse::Problem(400, u"validation_failed"_qs);
            // The subscript creates an empty list on a technician's first tab, and the reference
            // lets the append below reach the state.
            auto& list = server.State().DeviceTabs[t.Id];
            if (list.size() >= TabLimit)
                return DoubleResponse::Problem(409, u"too_many_device_tabs"_qs);
            // The position is the list's size before the append, which is the new tab's index:
            // with three tabs at 0 to 2, the new one gets 3.
            const QJsonObject created{
                {u"id"_qs, IdText(QUuid::createUuid())}, {u"name"_qs, name}, {u"position"_qs, list.size()}};
            list.append(created);
            return Ok(TabJson(created, {}));
        });
    server.AddAuthorized(
        "PATCH", tab, [&server](const DoubleRequest& r, const RouteArgs& a, const Technician& t) {
            // The search covers the caller's own tabs alone, so another technician's tab id
            // answers 404 like an unknown one.
            QJsonObject* found = FindById(server.State().DeviceTabs[t.Id], a.Id(0));
            if (!found)
                return DoubleResponse::Problem(404, u"not_found"_qs);
            const QJsonObject body = BodyObject(r);
            // The name is checked before anything is written, so a refused name also leaves the
            // position unchanged. Name and position are each optional.
            if (body.value(u"name").isString() && !ValidName(body.value(u"name").toString(), TabNameLimit))
                return DoubleResponse::Problem(400, u"validation_failed"_qs);
            if (body.value(u"name").isString())
                found->insert(u"name"_qs, body.value(u"name"));
            if (body.value(u"position").isDouble()) {
                // The tab moves to that place; the others close up around it.
                auto& list = server.State().DeviceTabs[t.Id];
                // A target outside the list is pulled to its nearest end: among four tabs, 9
                // becomes 3 and -2 becomes 0. The upper bound cannot fall below 0, since the tab
                // was found and the list holds at least one.
                const int to =
                    std::clamp(body.value(u"position").toInt(), 0, static_cast<int>(list.size()) - 1);
                // `found` points into this same list, so the distance from its first element is
                // the tab's index. It has to be taken before the move, after which the pointer
                // would refer to whichever tab landed in that place.
                const int from = static_cast<int>(found - list.data());
                list.move(from, to);
                // Keeps each stored position equal to the list index. Moving the last of [A,B,C,D]
                // to 1 gives [A,D,B,C], so D becomes 1, B 2 and C 3.
                for (int i = 0; i < list.size(); ++i)
                    list[i].insert(u"position"_qs, i);
            }
            return DoubleResponse::Empty();
        });
    server.AddAuthorized("DELETE", tab,
                         [&server](const DoubleRequest&, const RouteArgs& a, const Technician& t) {
                             auto& list = server.State().DeviceTabs[t.Id];
                             // This check also guards the removal from TabDevices below, which is
                             // keyed by tab id alone: without it a technician could empty
                             // another's tab.
                             if (!FindById(list, a.Id(0)))
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             list.removeIf([&](const QJsonObject& o) {
                                 return QUuid::fromString(o.value(u"id").toString()) == a.Id(0);
                             });
                             // Closes the gap: after deleting the tab at 1 of three, the one at 2
                             // becomes 1. The next created tab takes the list's size as its
                             // position, which would otherwise clash with the last one.
                             for (int i = 0; i < list.size(); ++i)
                                 list[i].insert(u"position"_qs, i);
                             // The filed devices live outside the tab object, so they have to be
                             // dropped separately or they would stay behind under an id no tab
                             // has.
                             server.State().TabDevices.remove(a.Id(0));
                             return DoubleResponse::Empty();
                         });
    // Both verbs share one handler; `put` is worked out at registration and captured by value, so
    // each registered copy keeps its own verb.
    for (const char* method : {"PUT", "DELETE"})
        server.AddAuthorized(method, tab + u"/devices/{}"_qs,
                             [&server, put = QByteArray(method) == "PUT"](
                                 const DoubleRequest&, const RouteArgs& a, const Technician& t) {
                                 // The first id in the path is the tab, which must be the caller's
                                 // own, and the second the device. Unfiling needs an existing
                                 // device too.
                                 if (!FindById(server.State().DeviceTabs[t.Id], a.Id(0)) ||
                                     !FindById(server.State().Devices, a.Id(1)))
                                     return DoubleResponse::Problem(404, u"not_found"_qs);
                                 auto& filed = server.State().TabDevices[a.Id(0)];
                                 // Removing first keeps a device at most once in a tab. Filing
                                 // device 1 again in [1,2] gives [2,1], so a repeat moves it to
                                 // the end, and unfiling a device that was not there changes
                                 // nothing and still succeeds.
                                 filed.removeAll(a.Id(1));
                                 if (put)
                                     filed.append(a.Id(1));
                                 return DoubleResponse::Empty();
                             });
}

} // namespace Tarnivex::ServerDouble
