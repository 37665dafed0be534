#pragma once

#include "DoubleMessages.h"
#include "DoubleState.h"
#include "RouteTable.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <functional>

namespace Tarnivex::ServerDouble {

class ServerDouble;

// What the support-request route families share: finding a request, routes on one request, and telling
// the consoles of a changed request.

using RequestHandler =
    std::function<DoubleResponse(const DoubleRequest&, const RouteArgs&, QJsonObject&, const Technician&)>;

QString SupportRequestsPath();
QJsonObject* FindRequest(ServerDouble& server, const QUuid& id);
// Adds a route on one support request; an unknown request answers 404 "not_found".
void OnRequest(ServerDouble& server, const QByteArray& method, const char* tail, RequestHandler handler);

// The request as a console gets it now: with LiveDemo, "expiresInSeconds" is what is left until
// "expiresAt".
QJsonObject RequestAsSent(ServerDouble& server, const QJsonObject& request);
// Whether a technician sees a request: every one when nobody holds it, else its holder and its guest.
bool SeesRequest(ServerDouble& server, const QUuid& request, const QUuid& technician);
// The request as that technician's console gets it: the guest's name for the holder, the holder's name
// for the guest.
QJsonObject RequestSeenBy(ServerDouble& server, const QJsonObject& request, const QUuid& technician);
// Every console that sees the request hears of its change (SupportRequestUpdated).
void PushRequest(ServerDouble& server, const QJsonObject& request);
// Invokes a hub method on one technician's consoles only; `arguments` is the JSON array of the call.
int PushTo(ServerDouble& server, const QUuid& technician, const QString& target, const QJsonArray& arguments);

// The customer's computer publishes an elevation key for the request (a fresh RSA pair; the double keeps
// the private half to open the envelopes); the Base64 of the public key.
QString PublishElevationKey(ServerDouble& server, const QUuid& request);
// The pending offer of the request lapses: its receiver hears it withdrawn, its sender "expired". False
// when there is none.
bool ExpireTransferOffer(ServerDouble& server, const QUuid& request);

} // namespace Tarnivex::ServerDouble
