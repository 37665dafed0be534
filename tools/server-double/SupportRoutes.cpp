// Support requests and what hangs off one (elevation and transfers have families of their own): chat, notes,
// reports, ICE servers, screen and file link, remote commands and recordings.
#include "AgentLink.h"
#include "DoubleJson.h"
#include "RouteFamilies.h"
#include "ServerDouble.h"
#include "SupportRequestRoutes.h"

#include "TechnicianHubDouble.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace Tarnivex::ServerDouble {

namespace {

// Registers the HTTP routes that a loopback server double offers for support requests, from
// creation to deletion, and keeps their data in the shared server state. Most handlers receive the
// stored request object by reference, so editing it edits the state itself, and routes added
// through OnRequestChange also push the result to the consoles. Screen and file offers are relayed
// to an agent double when one is configured; the link ids it returns are remembered per request,
// so that deleting the request can end them. A recording follows a fixed order: the start gives an
// id, chunks are appended under it at the current size, and completion sets its duration.
DoubleResponse NoContent(const DoubleRequest&, const RouteArgs&, QJsonObject&, const Technician&)
{
    return DoubleResponse::Empty();
}

// Adds a route on one support request that changes it: the changed request is pushed after the answer.
void OnRequestChange(
    ServerDouble& server, const QByteArray& method, const char* tail,
    std::function<DoubleResponse(const DoubleRequest&, const RouteArgs&, QJsonObject&, const Technician&)>
        handler)
{
    // The handler is captured by copy because the route keeps it long after this call has
    // returned, while the server is captured by reference and must outlive its routes.
    OnRequest(server, method, tail,
              [&server, handler](const DoubleRequest& r, const RouteArgs& a, QJsonObject& request,
                                 const Technician& t) {
                  // The handler edits the stored request in place, so the push below carries the
                  // new values. It has to run first, and its answer is held back until the push is
                  // done.
                  DoubleResponse answer = handler(r, a, request, t);
                  // A refused change (status 400 or above) is not announced; the consoles keep
                  // what they last received.
                  if (answer.Status < 400)
                      PushRequest(server, request);
                  return answer;
              });
}

// The standalone demo's customer: enters the code, the agent double joins as the computer, and the
// customer accepts remote control, each step pushed.
void EnterCodeLater(ServerDouble& server, const QUuid& id)
{
    // Zero or a negative delay turns the simulated customer off, and the request then stays
    // waiting until something else changes it.
    const int after = server.State().CustomerEntersCodeAfterMs;
    if (after <= 0)
        return;
    // Only the id is captured, not a pointer to the request: the list can grow or shrink before
    // the timer fires, which would leave a pointer dangling. The timer has no context object, so
    // the server must still exist when it fires.
    QTimer::singleShot(after, [&server, id] {
        QJsonObject* request = FindRequest(server, id);
        // The request may have been deleted during the delay, or may already have left the waiting
        // state; in both cases the late customer does nothing.
        if (!request || request->value(u"status").toString() != u"waiting")
            return;
        // One timestamp serves both codeEnteredAt and the agent's connectedAt, so the two agree
        // exactly.
        const QString now = server.Now().toString(Qt::ISODate);
        request->insert(u"status"_qs, u"agent_connected"_qs);
        request->insert(u"codeEnteredAt"_qs, now);
        request->insert(u"clientAddress"_qs, u"127.0.0.1"_qs);
        request->insert(u"agent"_qs, QJsonObject{{u"machineName"_qs, u"POSTE-DEMO"_qs},
                                                 {u"windowsUser"_qs, u"client"_qs},
                                                 {u"operatingSystem"_qs, u"Linux (agent double)"_qs},
                                                 {u"version"_qs, u"3.0.0"_qs},
                                                 {u"address"_qs, u"127.0.0.1"_qs},
                                                 {u"isOnline"_qs, true},
                                                 {u"connectedAt"_qs, now},
                                                 {u"platform"_qs, u"linux"_qs},
                                                 {u"country"_qs, u"CH"_qs}});
        // Control is granted in the same turn as the agent's arrival, so a single push shows the
        // computer connected and already controllable, without passing through "requested".
        request->insert(u"control"_qs, u"granted"_qs);
        PushRequest(server, *request);
    });
}

// The request is over: the agent ends every link still open for it, as the remote computer hears of the
// end from the server (a console's own stop comes too late: the request is gone, its route answers 404).
void EndRequestLinks(ServerDouble& server, const QUuid& id)
{
    // Taking the list removes it from the state, so a second call for the same request finds
    // nothing to end. This happens before the agent check, so the entry goes away without an agent
    // too.
    const QStringList links = server.State().RequestLinks.take(id);
    if (server.State().AgentOrigin.isEmpty())
        return;
    for (const QString& link : links) {
        QJsonObject agent;
        // A link the agent already closed answers 404: nothing is left to end.
        (void)AskAgent(server.State().AgentOrigin, "DELETE", u"/links/"_qs + link, {}, agent);
    }
}

// Builds a request in its initial state, without storing it. The keys codeEnteredAt and agent are
// present with a JSON null instead of being left out, and EnterCodeLater fills them in later.
QJsonObject NewRequest(ServerDouble& server)
{
    // The upper bound is exclusive, so codes run from 10000000 to 99999998: eight digits, with no
    // leading zero to lose when the number becomes text. Nothing here compares the code with those
    // of existing requests.
    const QString code = QString::number(QRandomGenerator::global()->bounded(10000000, 99999999));
    // Both times come from one reading of the server's clock. Created at 12:00:00, a request
    // expires at 12:10:00, which matches the 600 in expiresInSeconds; the two figures must be
    // changed together.
    const QDateTime now = server.Now();
    return {{u"id"_qs, IdText(QUuid::createUuid())},
            {u"code"_qs, code},
            {u"status"_qs, u"waiting"_qs},
            {u"createdAt"_qs, now.toString(Qt::ISODate)},
            {u"expiresAt"_qs, now.addSecs(600).toString(Qt::ISODate)},
            {u"expiresInSeconds"_qs, 600},
            {u"codeEnteredAt"_qs, QJsonValue()},
            {u"agent"_qs, QJsonValue()},
            {u"restarting"_qs, false}};
}

} // namespace

// The handlers registered here keep a reference to the server and read its state on each call, so
// settings such as AgentOrigin or ScreenRefusal take effect even when changed after registration.
void AddSupportRoutes(ServerDouble& server)
{
    const QString requests = SupportRequestsPath();
    server.AddAuthorized("GET", requests,
                         [&server](const DoubleRequest&, const RouteArgs&, const Technician& t) {
                             // The list is built for the calling technician: SeesRequest decides
                             // which requests appear, and RequestSeenBy gives the form in which
                             // that technician gets them.
                             QJsonArray seen;
                             for (const QJsonObject& r : server.State().SupportRequests)
                                 if (const QUuid id = QUuid::fromString(r.value(u"id").toString());
                                     SeesRequest(server, id, t.Id))
                                     seen.append(RequestSeenBy(server, r, t.Id));
                             return Ok(seen);
                         });
    server.AddAuthorized(
        "POST", requests, [&server](const DoubleRequest&, const RouteArgs&, const Technician& t) {
            server.State().SupportRequests.append(NewRequest(server));
            // A copy, not a reference into the list, so the push and the answer do not depend on
            // the list staying as it is.
            const QJsonObject created = server.State().SupportRequests.last();
            // Ownership is recorded at creation only in the live demo. Otherwise the request
            // starts without an owner entry, and the transfer routes treat whoever acts on it as
            // its holder.
            if (server.State().LiveDemo)
                server.State().RequestOwners.insert(QUuid::fromString(created.value(u"id").toString()), t.Id);
            PushRequest(server, created);
            // The timer starts after the push of the new request, so consoles hear of it as
            // waiting before they hear of the customer joining.
            EnterCodeLater(server, QUuid::fromString(created.value(u"id").toString()));
            return Ok(created);
        });
    server.AddAuthorized("DELETE", requests + u"/{}"_qs,
                         [&server](const DoubleRequest&, const RouteArgs& a, const Technician&) {
                             // The pointer leads into the stored list and is good only until the
                             // removal below.
                             QJsonObject* request = FindRequest(server, a.Id(0));
                             if (!request)
                                 return DoubleResponse::Problem(404, u"not_found"_qs);
                             // The other consoles hear that it is over, then the server forgets it.
                             QJsonObject ended = *request;
                             // Only this copy becomes cancelled. It has to be taken before the
                             // removal, which destroys the object the pointer refers to.
                             ended.insert(u"status"_qs, u"cancelled"_qs);
                             // Ids are compared as parsed UUIDs, so a difference in letter case or
                             // braces in the stored text does not matter.
                             server.State().SupportRequests.removeIf([&](const QJsonObject& r) {
                                 return QUuid::fromString(r.value(u"id").toString()) == a.Id(0);
                             });
                             // The agent is asked to close the links before the consoles hear of
                             // the end. Its answers are ignored, so a failing agent does not stop
                             // the deletion.
                             EndRequestLinks(server, a.Id(0));
                             // The request is no longer in the list, so the push works from the
                             // copy made above.
                             PushRequest(server, ended);
                             return DoubleResponse::Empty();
                         });

    // Moves control to "requested" and pushes it; this handler does not go on to grant it.
    // EnterCodeLater sets "granted" directly.
    OnRequestChange(server, "POST", "/control-request",
                    [](const DoubleRequest&, const RouteArgs&, QJsonObject& request, const Technician&) {
                        request.insert(u"control"_qs, u"requested"_qs);
                        return DoubleResponse::Empty();
                    });
    OnRequest(server, "GET", "/ice-servers",
              [&server](const DoubleRequest&, const RouteArgs&, QJsonObject&, const Technician&) {
                  // The configured list is the answer when there is no agent double.
                  QJsonArray urls = QJsonArray::fromStringList(server.State().IceServers);
                  QJsonObject agent;
                  // With an agent double on loopback, its ICE servers (host candidates need none).
                  if (!server.State().AgentOrigin.isEmpty()) {
                      const DoubleResponse asked =
                          AskAgent(server.State().AgentOrigin, "GET", u"/ice-servers"_qs, {}, agent);
                      // The agent's failure goes back to the console as it is, without falling
                      // back on the configured list.
                      if (asked.Status >= 400)
                          return asked;
                      // The agent's list replaces the configured one, they are not merged. An
                      // answer without a urls array gives an empty list.
                      urls = agent.value(u"urls").toArray();
                  }
                  return Ok(QJsonObject{{u"urls"_qs, urls}, {u"relays"_qs, QJsonValue()}});
              });
    OnRequest(server, "POST", "/chat",
              [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject&, const Technician& t) {
                  // The id, author and time are set here and not taken from the body, which
                  // supplies only the text; a missing or non-string text becomes an empty one.
                  // Milliseconds are kept so that messages sent within the same second can still
                  // be told apart.
                  const QJsonObject message{{u"id"_qs, IdText(QUuid::createUuid())},
                                            {u"requestId"_qs, IdText(a.Id(0))},
                                            {u"author"_qs, u"technician"_qs},
                                            {u"authorName"_qs, t.DisplayName},
                                            {u"text"_qs, BodyObject(r).value(u"text").toString()},
                                            {u"sentAt"_qs, server.Now().toString(Qt::ISODateWithMs)},
                                            {u"seal"_qs, QJsonValue()},
                                            {u"technicianId"_qs, IdText(t.Id)}};
                  // Indexing creates an empty log for the first message of a request. The message
                  // is returned to its sender and not pushed from here.
                  server.State().Chats[a.Id(0)].append(message);
                  return Ok(message);
              });
    OnRequest(server, "POST", "/chat/sync",
              [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject&, const Technician&) {
                  // Replaces the whole log with the one the console sent, without merging: with
                  // three messages stored and two sent, two remain. A body without a messages
                  // array empties the log.
                  server.State().Chats[a.Id(0)] = BodyObject(r).value(u"messages").toArray();
                  return DoubleResponse::Empty();
              });
    OnRequestChange(
        server, "PUT", "/notes",
        [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject& request, const Technician&) {
            // The notes are kept twice: as plain text in the state's Notes, and as the JSON value
            // received in the request that is pushed. A JSON null therefore gives empty text in
            // the first and null in the second, and a body without the key removes notes from the
            // request.
            const QJsonValue notes = BodyObject(r).value(u"notes");
            server.State().Notes.insert(a.Id(0), notes.toString());
            request.insert(u"notes"_qs, notes);
            return DoubleResponse::Empty();
        });
    // Both routes only acknowledge the call; nothing about the transfer or operation is stored.
    for (const char* tail : {"/file-transfers", "/file-operations"})
        OnRequest(server, "POST", tail, NoContent);
    // The screen and the file link: with an agent double, the offer goes to it and its answer comes back;
    // without one, an empty description.
    OnRequest(server, "POST", "/screen",
              [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject&, const Technician&) {
                  // A missing or non-string sdp also reads as empty and gets the 400 below, ahead
                  // of any scripted refusal.
                  const QString sdp = BodyObject(r).value(u"sdp").toString();
                  if (sdp.isEmpty())
                      return DoubleResponse::Problem(400, u"validation_failed"_qs);
                  // The scripted refusal comes before the agent is asked, so a refused screen
                  // opens no link that would have to be closed later.
                  if (!server.State().ScreenRefusal.isEmpty())
                      return DoubleResponse::Problem(server.State().ScreenRefusalStatus,
                                                     server.State().ScreenRefusal);
                  // The made-up session has no link behind it, so nothing is added to
                  // RequestLinks.
                  if (server.State().AgentOrigin.isEmpty())
                      return Ok(QJsonObject{{u"sessionId"_qs, IdText(QUuid::createUuid())},
                                            {u"sdp"_qs, u"v=0\r\n"_qs},
                                            {u"record"_qs, server.State().RecordScreens}});
                  QJsonObject agent;
                  const DoubleResponse asked =
                      AskAgent(server.State().AgentOrigin, "POST", u"/screen"_qs, {{u"sdp"_qs, sdp}}, agent);
                  // Returning here keeps a failed offer out of RequestLinks.
                  if (asked.Status >= 400)
                      return asked;
                  // Remembers the link under its request, so that EndRequestLinks can close it if
                  // the console does not.
                  server.State().RequestLinks[a.Id(0)].append(agent.value(u"id").toString());
                  // The session id given to the console is the agent's own link id; the DELETE
                  // route below uses it to address the link.
                  return Ok(QJsonObject{{u"sessionId"_qs, agent.value(u"id")},
                                        {u"sdp"_qs, agent.value(u"sdp")},
                                        {u"record"_qs, server.State().RecordScreens}});
              });
    OnRequest(server, "DELETE", "/screen/{}",
              [&server](const DoubleRequest&, const RouteArgs& a, QJsonObject&, const Technician&) {
                  // Without an agent there is no link to close, so any session id is accepted.
                  if (server.State().AgentOrigin.isEmpty())
                      return DoubleResponse::Empty();
                  QJsonObject agent;
                  // The link is forgotten before the agent is asked, so the end of the request
                  // does not close it a second time, even if this call fails. The comparison is on
                  // text: the id the agent returned must have the form IdText produces.
                  server.State().RequestLinks[a.Id(0)].removeAll(IdText(a.Id(1)));
                  const DoubleResponse asked = AskAgent(server.State().AgentOrigin, "DELETE",
                                                        u"/links/"_qs + IdText(a.Id(1)), {}, agent);
                  // The agent's error reaches the console unchanged; a success is reduced to an
                  // empty answer, whatever body the agent sent.
                  return asked.Status >= 400 ? asked : DoubleResponse::Empty();
              });
    OnRequest(
        server, "POST", "/file-link",
        [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject&, const Technician&) {
            // Works like the screen route, except that an empty sdp is not refused here: it is
            // passed to the agent, or ignored when there is none.
            if (server.State().AgentOrigin.isEmpty())
                return Ok(
                    QJsonObject{{u"linkId"_qs, IdText(QUuid::createUuid())}, {u"sdp"_qs, u"v=0\r\n"_qs}});
            QJsonObject agent;
            const DoubleResponse asked =
                AskAgent(server.State().AgentOrigin, "POST", u"/file-link"_qs,
                         {{u"sdp"_qs, BodyObject(r).value(u"sdp").toString()}}, agent);
            if (asked.Status >= 400)
                return asked;
            // File links share the list with screen links, so the end of the request closes both
            // kinds.
            server.State().RequestLinks[a.Id(0)].append(agent.value(u"id").toString());
            return Ok(QJsonObject{{u"linkId"_qs, agent.value(u"id")}, {u"sdp"_qs, agent.value(u"sdp")}});
        });
    OnRequest(server, "GET", "/computer-info",
              [](const DoubleRequest&, const RouteArgs&, QJsonObject&, const Technician&) {
                  // Fixed sample values. The memory size is written as a floating-point number
                  // because it does not fit in a 32-bit integer; 17179869184 is 16 × 1024³, which
                  // a double holds exactly.
                  return Ok(QJsonObject{{u"computerName"_qs, u"POSTE-42"_qs},
                                        {u"operatingSystem"_qs, u"Windows 11 Professionnel"_qs},
                                        {u"logicalProcessors"_qs, 8},
                                        {u"memoryTotalBytes"_qs, 17179869184.0},
                                        {u"disks"_qs, QJsonArray()}});
              });
    OnRequest(server, "POST", "/lock",
              [](const DoubleRequest&, const RouteArgs&, QJsonObject&, const Technician&) {
                  // Only the answer is simulated: the request does not change, so there is nothing
                  // to push.
                  return Ok(QJsonObject{{u"locked"_qs, true}});
              });
    OnRequestChange(server, "POST", "/restart",
                    [](const DoubleRequest&, const RouteArgs&, QJsonObject& request, const Technician&) {
                        // The flag reaches the consoles with the push. This handler does not clear
                        // it again.
                        request.insert(u"restarting"_qs, true);
                        return Ok(QJsonObject{{u"outcome"_qs, u"started"_qs}});
                    });
    OnRequest(server, "POST", "/secure-attention",
              [](const DoubleRequest&, const RouteArgs&, QJsonObject&, const Technician&) {
                  return Ok(QJsonObject{{u"sent"_qs, true}});
              });

    // Recordings: start, chunks at byte offsets, completion. Scripted faults of the content route act
    // before its own offset check (README.md).
    OnRequest(server, "POST", "/recordings",
              [&server](const DoubleRequest& r, const RouteArgs&, QJsonObject&, const Technician&) {
                  const QUuid recording = QUuid::createUuid();
                  // The recording starts empty, so its first chunk must come at offset 0.
                  server.State().Recordings.insert(recording, {});
                  // The log keeps the body of the start call, with -1 as the duration until
                  // completion supplies one.
                  server.State().RecordingLog.append({recording, BodyObject(r), -1});
                  return Ok(QJsonObject{{u"recordingId"_qs, IdText(recording)},
                                        {u"maxBytes"_qs, server.State().RecordingMaxBytes}});
              });
    OnRequest(server, "PUT", "/recordings/{}/content",
              [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject&, const Technician&) {
                  // The iterator gives access to the stored bytes themselves, so the appends below
                  // change the recording in place.
                  auto it = server.State().Recordings.find(a.Id(1));
                  if (it == server.State().Recordings.end())
                      return DoubleResponse::Problem(404, u"not_found"_qs);
                  bool ok = false;
                  // A missing or non-numeric offset leaves ok false. Such a call uses up no
                  // scripted fault and ends in the 409 below.
                  const qint64 offset = r.Query.queryItemValue(u"offset"_qs).toLongLong(&ok);
                  // The queue belongs to the server and not to one recording: the next chunk with
                  // a readable offset meets the first fault, whichever recording it is for.
                  auto& faults = server.State().RecordingAppendFaults;
                  if (ok && !faults.isEmpty()) {
                      // Copied first, because the countdown may remove the front entry. With Times
                      // at 2, the first call lowers it to 1 and the second to 0, which removes it;
                      // a fault queued with 0 or less still acts once.
                      const RecordingAppendFault fault = faults.front();
                      if (--faults.front().Times <= 0)
                          faults.removeFirst();
                      // Stores nothing and reports a made-up size. A chunk at offset 1000 with a
                      // Value of -200 is answered with 800, whatever the recording really holds.
                      if (fault.What == RecordingAppendFault::Kind::AnswerOffset)
                          return Ok(QJsonObject{{u"size"_qs, offset + fault.Value}});
                      // Keeps only the start of the chunk and reports the true size: 500 bytes at
                      // offset 1000 with a Value of 200 leave 1200. At a wrong offset the fault is
                      // still used up, and the call falls through to the usual 409.
                      if (offset == it->size()) {
                          it->append(r.Body.left(fault.Value));
                          return Ok(QJsonObject{{u"size"_qs, it->size()}});
                      }
                  }
                  // Chunks must follow each other without gap or overlap. The current size goes
                  // along with the refusal, so the console can tell where to continue.
                  if (!ok || offset != it->size())
                      return DoubleResponse::Problem(409, u"recording_offset_mismatch"_qs,
                                                     QString::number(it->size()));
                  // At size 1000, a chunk of 500 bytes at offset 1000 gives 1500. Sending it again
                  // at 1000 is then refused with 1500 and is not stored twice.
                  it->append(r.Body);
                  return Ok(QJsonObject{{u"size"_qs, it->size()}});
              });
    OnRequest(server, "POST", "/recordings/{}/complete",
              [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject&, const Technician&) {
                  if (!server.State().Recordings.contains(a.Id(1)))
                      return DoubleResponse::Problem(404, u"not_found"_qs);
                  server.State().CompletedRecordings.insert(a.Id(1));
                  // The log is a list in starting order, so the entry is looked up by id. A
                  // missing duration, or one that is not a whole number, is stored as -1, the same
                  // value as before completion; a repeated completion overwrites the earlier
                  // duration.
                  for (auto& record : server.State().RecordingLog)
                      if (record.Id == a.Id(1))
                          record.DurationMilliseconds =
                              BodyObject(r).value(u"durationMilliseconds"_qs).toInteger(-1);
                  return DoubleResponse::Empty();
              });
    // Scripting of the content route for a standalone double: {"take": n} or {"answerOffset": d}, with an
    // optional "times"; {"maxBytes": n} sets the limit given to new recordings.
    server.Routes().Add(
        "POST", u"/double/recordings/faults"_qs, [&server](const DoubleRequest& r, const RouteArgs&) {
            const QJsonObject body = BodyObject(r);
            // Without "times" a fault acts once. The same count applies to both kinds when the
            // body names both.
            const int times = body.value(u"times"_qs).toInt(1);
            // These are separate checks, not alternatives: a body with both keys queues the take
            // first and the false offset behind it. New faults join the end of the queue and leave
            // waiting ones in place.
            if (body.contains(u"take"_qs))
                server.State().RecordingAppendFaults.append(
                    {RecordingAppendFault::Kind::TakeOnly, body.value(u"take"_qs).toInteger(), times});
            if (body.contains(u"answerOffset"_qs))
                server.State().RecordingAppendFaults.append({RecordingAppendFault::Kind::AnswerOffset,
                                                             body.value(u"answerOffset"_qs).toInteger(),
                                                             times});
            if (body.contains(u"maxBytes"_qs))
                server.State().RecordingMaxBytes = body.value(u"maxBytes"_qs).toInteger();
            return DoubleResponse::Empty();
        });
}

} // namespace Tarnivex::ServerDouble
