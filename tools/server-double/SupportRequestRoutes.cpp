/*
 * Looks up support requests for the routes and tells consoles about changes, shaping the JSON for
 * whoever receives it. PushRequest picks the recipients, RequestSeenBy builds each one's view on
 * top of RequestAsSent, and PushTo reaches that technician's consoles through their access tokens.
 * Countdown and names go into copies, so the stored request keeps its own values.
 */
#include "SupportRequestRoutes.h"

#include "DoubleJson.h"
#include "ServerDouble.h"

#include "TechnicianHubDouble.h"

#include <QJsonDocument>

#include <algorithm>

namespace Tarnivex::ServerDouble {

namespace {

QString NameOf(ServerDouble& server, const QUuid& technician)
{
    const Technician* t = server.State().Find(technician);
    return t ? t->DisplayName : QString();
}

QByteArray Arguments(const QJsonArray& arguments)
{
    return QJsonDocument(arguments).toJson(QJsonDocument::Compact);
}

} // namespace

QString SupportRequestsPath()
{
    return u"/api/app/v1/support-requests"_qs;
}

QJsonObject* FindRequest(ServerDouble& server, const QUuid& id)
{
    // Returns a pointer into the stored list, so changes through it persist, and it should not be
    // kept while requests are added or removed.
    for (auto& r : server.State().SupportRequests)
        if (QUuid::fromString(r.value(u"id").toString()) == id)
            return &r;
    return nullptr;
}

void OnRequest(ServerDouble& server, const QByteArray& method, const char* tail, RequestHandler handler)
{
    server.AddAuthorized(method, SupportRequestsPath() + u"/{}"_qs + QString::fromLatin1(tail),
                         [&server, handler](const DoubleRequest& r, const RouteArgs& a, const Technician& t) {
                             // The lookup runs after authorization, so a bad token gets 401 even
                             // for an unknown request. A path segment that is not a GUID becomes a
                             // null id, which matches no request with a valid id.
                             QJsonObject* request = FindRequest(server, a.Id(0));
                             if (!request)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             return handler(r, a, *request, t);
                         });
}

bool SeesRequest(ServerDouble& server, const QUuid& request, const QUuid& technician)
{
    const auto& owners = server.State().RequestOwners;
    const auto owner = owners.find(request);
    // Without an owner entry, everyone sees the request and the guest is not consulted.
    return owner == owners.end() || *owner == technician ||
           server.State().RequestGuests.value(request) == technician;
}

QJsonObject RequestAsSent(ServerDouble& server, const QJsonObject& request)
{
    const QDateTime expiresAt = QDateTime::fromString(request.value(u"expiresAt").toString(), Qt::ISODate);
    if (!server.State().LiveDemo || !expiresAt.isValid())
        return request;
    QJsonObject sent = request;
    // With 90 seconds left the console gets 90; past the expiry the difference is negative and is
    // sent as 0.
    sent.insert(u"expiresInSeconds"_qs, std::max<qint64>(0, server.Now().secsTo(expiresAt)));
    return sent;
}

QJsonObject RequestSeenBy(ServerDouble& server, const QJsonObject& request, const QUuid& technician)
{
    const QUuid id = QUuid::fromString(request.value(u"id").toString());
    QJsonObject seen = RequestAsSent(server, request);
    const auto guest = server.State().RequestGuests.find(id);
    if (guest == server.State().RequestGuests.end())
        return seen;
    // The guest learns who invited them; any other viewer gets the guest's name.
    if (*guest == technician)
        seen.insert(u"invitedBy"_qs, NameOf(server, server.State().RequestOwners.value(id)));
    else
        seen.insert(u"guestName"_qs, NameOf(server, *guest));
    return seen;
}

void PushRequest(ServerDouble& server, const QJsonObject& request)
{
    const QUuid id = QUuid::fromString(request.value(u"id").toString());
    // An unheld request is visible to all, so a single broadcast without names is enough.
    if (!server.State().RequestOwners.contains(id)) {
        server.Hub().Invoke(u"SupportRequestUpdated"_qs,
                            Arguments(QJsonArray{RequestAsSent(server, request)}));
        return;
    }
    QList<QUuid> viewers{server.State().RequestOwners.value(id)};
    if (const auto guest = server.State().RequestGuests.find(id); guest != server.State().RequestGuests.end())
        viewers.append(*guest);
    // Built anew for each viewer, because holder and guest receive different name fields.
    for (const QUuid& viewer : viewers)
        PushTo(server, viewer, u"SupportRequestUpdated"_qs,
               QJsonArray{RequestSeenBy(server, request, viewer)});
}

int PushTo(ServerDouble& server, const QUuid& technician, const QString& target, const QJsonArray& arguments)
{
    const auto& tokens = server.State().AccessTokens;
    return server.Hub().InvokeWhere(
        [&tokens, technician](const QByteArray& token) {
            // Connections are matched by the token they presented. One no longer in the table
            // reaches nobody, while an expired one still counts, as expiry is not checked here.
            const auto it = tokens.find(QString::fromLatin1(token));
            return it != tokens.end() && it->Technician == technician;
        },
        target, Arguments(arguments));
}

} // namespace Tarnivex::ServerDouble
