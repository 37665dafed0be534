// Hand-over of a support request to a colleague, invitations of a colleague as a guest, and the guest's
// departure; each side hears of it on its own consoles through the hub.
#include "DoubleJson.h"
#include "RouteFamilies.h"
#include "ServerDouble.h"
#include "SupportRequestRoutes.h"

namespace Tarnivex::ServerDouble {

namespace {

// Moves a support request between technicians, either by handing it over or by adding a colleague
// as a guest. An offer is stored under the request's id and stays pending until it is accepted,
// declined, withdrawn or expired, each of which removes it before the consoles are told. Accepting
// a hand-over changes the owner, while accepting an invitation records a guest beside the owner.
// The later steps rely on what the offer step stored: who made it, to whom, of which kind, and the
// chat history to pass on.
QString NameOf(ServerDouble& server, const QUuid& technician)
{
    const Technician* t = server.State().Find(technician);
    return t ? t->DisplayName : QString();
}

// The holder of a request: the recorded one, else (a request nobody took yet) whoever acts on it.
QUuid HolderOf(ServerDouble& server, const QUuid& request, const QUuid& caller)
{
    return server.State().RequestOwners.value(request, caller);
}

// True for a request that has a device id and no code. Missing, null and empty values count alike,
// so a request created with a code is not a device session.
bool IsDeviceSession(const QJsonObject& request)
{
    return !request.value(u"deviceId").toString().isEmpty() && request.value(u"code").toString().isEmpty();
}

// Tells the maker of an offer how it ended: "joined", "declined" or "expired". An accepted
// hand-over does not come through here; the maker then gets the ended request from EndFor. The
// reason fields are sent as null.
void Answer(ServerDouble& server, const QUuid& request, const TransferOffer& offer, const QString& outcome)
{
    PushTo(server, offer.From, u"SupportTransferAnswered"_qs,
           QJsonArray{QJsonObject{{u"requestId"_qs, IdText(request)},
                                  {u"outcome"_qs, outcome},
                                  {u"technicianName"_qs, NameOf(server, offer.To)},
                                  {u"reason"_qs, QJsonValue()},
                                  {u"reasonCode"_qs, QJsonValue()},
                                  {u"reasonArgs"_qs, QJsonValue()}}});
}

// A console that no longer holds the request hears that it is over for it.
void EndFor(ServerDouble& server, const QUuid& technician, const QJsonObject& request)
{
    // Only the copy sent to this technician says "ended"; the stored request keeps its status for
    // those who still hold it.
    QJsonObject ended = request;
    ended.insert(u"status"_qs, u"ended"_qs);
    PushTo(server, technician, u"SupportRequestUpdated"_qs, QJsonArray{ended});
}

// Makes a hand-over or invitation offer and notifies the colleague. The checks run in order: the
// caller must hold the request and not be its guest (404), no guest may be present, and the
// colleague must be known, present and someone else (409 for these).
DoubleResponse Offer(ServerDouble& server, const DoubleRequest& r, const QUuid& id,
                     const QJsonObject& request, const Technician& caller, bool invitation)
{
    const QJsonObject body = BodyObject(r);
    const QUuid colleague = QUuid::fromString(body.value(u"technicianId").toString());
    const Technician* to = server.State().Find(colleague);
    // Without a guest, value() gives a null id, which does not match the caller. A guest sees the
    // request but may not pass it on, and gets the same 404 as someone who does not see it.
    if (!SeesRequest(server, id, caller.Id) || server.State().RequestGuests.value(id) == caller.Id)
        return DoubleResponse::Problem(404, u"not_found"_qs);
    if (server.State().RequestGuests.contains(id))
        return DoubleResponse::Problem(409, u"guest_present"_qs);
    if (!to || !server.IsPresent(*to) || to->Id == caller.Id)
        return DoubleResponse::Problem(409, u"transfer_unavailable"_qs);
    // Fixes the holder now: an existing owner stays, and a request without one gets the caller.
    // The guest route later needs this entry to recognise the host.
    server.State().RequestOwners.insert(id, HolderOf(server, id, caller.Id));
    // Inserting under the request's id replaces an offer still pending there, so a request has at
    // most one, be it a hand-over or an invitation.
    server.State().TransferOffers.insert(
        id, TransferOffer{caller.Id, colleague, invitation, body.value(u"history").toArray()});
    // Both kinds carry the same data and differ in the event name. The lifetime is only announced
    // here; ExpireTransferOffer is what ends the offer.
    PushTo(server, colleague, invitation ? u"SupportInvitationOffered"_qs : u"SupportTransferOffered"_qs,
           QJsonArray{QJsonObject{{u"requestId"_qs, IdText(id)},
                                  {u"fromName"_qs, caller.DisplayName},
                                  {u"agent"_qs, request.value(u"agent")},
                                  {u"isDeviceSession"_qs, IsDeviceSession(request)},
                                  {u"expiresInSeconds"_qs, server.State().TransferOfferSeconds}}});
    return DoubleResponse::Empty();
}

// The offer that this technician may answer, of the given kind.
const TransferOffer* OfferFor(ServerDouble& server, const QUuid& id, const Technician& caller,
                              bool invitation)
{
    const auto it = server.State().TransferOffers.find(id);
    // No offer, an offer to someone else and an offer of the other kind all give null, so callers
    // answer the three alike with transfer_expired.
    if (it == server.State().TransferOffers.end() || it->To != caller.Id || it->Invitation != invitation)
        return nullptr;
    // Points into the stored offers and is good only until the entry is removed, so callers copy
    // it first.
    return &*it;
}

// Turns a pending offer into a new owner or a guest, and answers with what the colleague's console
// needs to take up the request: the request as that technician sees it, the chat history and the
// name of the maker.
DoubleResponse Accept(ServerDouble& server, const QUuid& id, QJsonObject& request, const Technician& caller,
                      bool invitation)
{
    const TransferOffer* pending = OfferFor(server, id, caller, invitation);
    if (!pending)
        return DoubleResponse::Problem(409, u"transfer_expired"_qs);
    // A copy, because the removal below destroys the entry that pending points to, and the offer
    // is still needed afterwards.
    const TransferOffer offer = *pending;
    // Once removed, the offer cannot be accepted twice: a second call gets the 409 above.
    server.State().TransferOffers.remove(id);
    // The history sent with the offer replaces the stored chat; messages stored since the offer
    // was made are not merged in.
    server.State().Chats.insert(id, offer.History);
    if (invitation) {
        // The guest is recorded before the push and the answer, so both are made with the guest
        // already in place. The owner does not change.
        server.State().RequestGuests.insert(id, caller.Id);
        PushRequest(server, request);
        Answer(server, id, offer, u"joined"_qs);
    } else {
        // The colleague replaces the former owner, whose console then sees the request end.
        // Nothing is pushed to the others in this branch; the new owner gets the request in the
        // answer.
        server.State().RequestOwners.insert(id, caller.Id);
        EndFor(server, offer.From, request);
    }
    return Ok(QJsonObject{{u"request"_qs, RequestSeenBy(server, request, caller.Id)},
                          {u"history"_qs, offer.History},
                          {u"fromName"_qs, NameOf(server, offer.From)}});
}

// Drops the offer and tells its maker. Owner, guest and chat stay as they were, so a new offer can
// follow at once.
DoubleResponse Decline(ServerDouble& server, const QUuid& id, const Technician& caller, bool invitation)
{
    const TransferOffer* pending = OfferFor(server, id, caller, invitation);
    if (!pending)
        return DoubleResponse::Problem(409, u"transfer_expired"_qs);
    const TransferOffer offer = *pending;
    server.State().TransferOffers.remove(id);
    Answer(server, id, offer, u"declined"_qs);
    return DoubleResponse::Empty();
}

} // namespace

// Ends a pending offer of either kind on demand and tells both sides: the colleague that it is
// withdrawn, the maker that it expired. Returns false, and sends nothing, if the request has no
// pending offer, for example because it was answered first.
bool ExpireTransferOffer(ServerDouble& server, const QUuid& request)
{
    const auto it = server.State().TransferOffers.find(request);
    if (it == server.State().TransferOffers.end())
        return false;
    // Copied before the erase, which invalidates the iterator; both notices below still need the
    // offer.
    const TransferOffer offer = *it;
    server.State().TransferOffers.erase(it);
    PushTo(server, offer.To, u"SupportTransferWithdrawn"_qs, QJsonArray{IdText(request)});
    Answer(server, request, offer, u"expired"_qs);
    return true;
}

void AddTransferRoutes(ServerDouble& server)
{
    // Registers the same three routes for each kind. The handlers capture the flag by value, as
    // the loop variable is gone by the time they run.
    for (const bool invitation : {false, true}) {
        const char* offer = invitation ? "/invitation" : "/transfer";
        const char* accept = invitation ? "/invitation/accept" : "/transfer/accept";
        const char* decline = invitation ? "/invitation/decline" : "/transfer/decline";
        OnRequest(server, "POST", offer,
                  [&server, invitation](const DoubleRequest& r, const RouteArgs& a, QJsonObject& request,
                                        const Technician& t) {
                      return Offer(server, r, a.Id(0), request, t, invitation);
                  });
        OnRequest(server, "POST", accept,
                  [&server, invitation](const DoubleRequest&, const RouteArgs& a, QJsonObject& request,
                                        const Technician& t) {
                      return Accept(server, a.Id(0), request, t, invitation);
                  });
        OnRequest(
            server, "POST", decline,
            [&server, invitation](const DoubleRequest&, const RouteArgs& a, QJsonObject&,
                                  const Technician& t) { return Decline(server, a.Id(0), t, invitation); });
    }
    // Withdrawing, a hand-over or an invitation alike; a lapsed or answered offer is gone.
    OnRequest(server, "DELETE", "/transfer",
              [&server](const DoubleRequest&, const RouteArgs& a, QJsonObject&, const Technician& t) {
                  const auto it = server.State().TransferOffers.find(a.Id(0));
                  // Only the maker may withdraw. Anyone else gets the same answer as for an offer
                  // that no longer exists.
                  if (it == server.State().TransferOffers.end() || it->From != t.Id)
                      return DoubleResponse::Problem(409, u"transfer_expired"_qs);
                  // Kept before the erase, so the colleague can still be told. The maker gets no
                  // event, as the answer to this call is enough.
                  const QUuid to = it->To;
                  server.State().TransferOffers.erase(it);
                  PushTo(server, to, u"SupportTransferWithdrawn"_qs, QJsonArray{IdText(a.Id(0))});
                  return DoubleResponse::Empty();
              });
    // The host takes the guest out, or the guest leaves.
    OnRequest(server, "DELETE", "/guest",
              [&server](const DoubleRequest&, const RouteArgs& a, QJsonObject& request, const Technician& t) {
                  const QUuid id = a.Id(0);
                  const auto guest = server.State().RequestGuests.find(id);
                  // Allowed for the guest and for the recorded owner. Others get a 404, as if
                  // there were no guest.
                  if (guest == server.State().RequestGuests.end() ||
                      (*guest != t.Id && server.State().RequestOwners.value(id) != t.Id))
                      return DoubleResponse::Problem(404, u"not_found"_qs);
                  const QUuid left = *guest;
                  // The guest is removed before any notice goes out, so the push below is made for
                  // a request without a guest.
                  server.State().RequestGuests.erase(guest);
                  // The departing console is told that the request ended for it; the request
                  // itself goes on, and the push that follows carries its real status.
                  EndFor(server, left, request);
                  PushRequest(server, request);
                  return DoubleResponse::Empty();
              });
}

} // namespace Tarnivex::ServerDouble
