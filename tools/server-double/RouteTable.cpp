/*
 * Finds the handler for a request by comparing its path with each registered pattern, segment by
 * segment, and builds the JSON problem answers used for errors. Patterns and request paths are
 * split alike with empty parts dropped, so "/a//b/" matches the pattern "/a/b". The first route in
 * registration order that fits both path and method answers.
 */
#include "RouteTable.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Tarnivex::ServerDouble {

DoubleResponse DoubleResponse::Problem(int status, const QString& code, const QString& detail)
{
    QJsonObject body{{u"title"_qs, u"Erreur"_qs}, {u"status"_qs, status}};
    if (!code.isEmpty())
        body.insert(u"code"_qs, code);
    // An empty but non-null detail is still written, whereas an empty code is left out.
    if (!detail.isNull())
        body.insert(u"detail"_qs, detail);
    DoubleResponse r;
    r.Status = status;
    r.Headers.emplaceBack("Content-Type", "application/problem+json");
    r.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return r;
}

void RouteTable::Add(const QByteArray& method, const QString& pattern, RouteHandler handler)
{
    routes_.append({method, pattern.split(u'/', Qt::SkipEmptyParts), std::move(handler)});
}

std::optional<DoubleResponse> RouteTable::Dispatch(const DoubleRequest& request) const
{
    const QStringList segments = request.Path.split(u'/', Qt::SkipEmptyParts);
    bool pathMatched = false;
    for (const Route& route : routes_) {
        if (route.Segments.size() != segments.size())
            continue;
        RouteArgs args;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i) {
            if (route.Segments[i] == u"{}")
                args.Params.append(segments[i]);
            else
                match = route.Segments[i] == segments[i];
        }
        if (!match)
            continue;
        // Only noted here, because a later route may have the same path with the right method.
        pathMatched = true;
        if (route.Method == request.Method)
            return route.Handler(request, args);
    }
    if (pathMatched)
        return DoubleResponse::Problem(405, u"method_not_allowed"_qs);
    return std::nullopt;
}

} // namespace Tarnivex::ServerDouble
