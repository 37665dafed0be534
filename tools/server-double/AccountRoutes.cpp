// The signed-in technician, the console language, the team and the network check.
#include "DoubleJson.h"
#include "RouteFamilies.h"
#include "ServerDouble.h"

namespace Tarnivex::ServerDouble {

// Registers the routes that need a signed-in technician, whom each handler receives as its last
// argument. The handlers hold the server by reference and read its state when a request comes, so
// changes made between two requests show up, and the server must outlive them.
void AddAccountRoutes(ServerDouble& server)
{
    server.AddAuthorized("GET", u"/api/app/v1/me"_qs,
                         [&server](const DoubleRequest&, const RouteArgs&, const Technician& t) {
                             // Takes the user object out of a token answer, so the profile has the
                             // same form here as at sign-in.
                             return Ok(server.IssueTokens(t.Id).value(u"user").toObject());
                         });
    server.AddAuthorized("PUT", u"/api/app/v1/me/language"_qs,
                         [&server](const DoubleRequest& r, const RouteArgs&, const Technician& t) {
                             // The technician handed in is const, so the stored record is looked
                             // up by its id to be changed. A body without a language stores an
                             // empty string.
                             server.State().Find(t.Id)->PreferredLanguage =
                                 BodyObject(r).value(u"language").toString();
                             return DoubleResponse::Empty();
                         });
    server.AddAuthorized("GET", u"/api/app/v1/team"_qs,
                         [&server](const DoubleRequest&, const RouteArgs&, const Technician& you) {
                             QJsonArray members;
                             // The caller is in the list too and is told apart by isYou. Presence
                             // is worked out for each member at each request.
                             for (const auto& t : server.State().Technicians)
                                 members.append(QJsonObject{{u"id"_qs, IdText(t.Id)},
                                                            {u"displayName"_qs, t.DisplayName},
                                                            {u"email"_qs, t.Email},
                                                            {u"role"_qs, t.Role},
                                                            {u"roleLabel"_qs, t.RoleLabel},
                                                            {u"fromDirectory"_qs, t.FromDirectory},
                                                            {u"online"_qs, server.IsPresent(t)},
                                                            {u"assistances"_qs, t.Assistances},
                                                            {u"isYou"_qs, t.Id == you.Id}});
                             return Ok(QJsonObject{{u"organizationName"_qs, server.State().OrganizationName},
                                                   {u"members"_qs, members},
                                                   {u"showsAssistances"_qs, true}});
                         });
    server.AddAuthorized("GET", u"/api/app/v1/network-check"_qs,
                         [&server](const DoubleRequest&, const RouteArgs&, const Technician&) {
                             // The result is returned as the state holds it; no check is run.
                             return Ok(server.State().NetworkCheck);
                         });
}

} // namespace Tarnivex::ServerDouble
