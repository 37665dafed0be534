#pragma once

#include "DoubleMessages.h"

#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace Tarnivex::ServerDouble {

// The values of the "{}" segments of a matched route, in order.
struct RouteArgs {
    QStringList Params;
    // The i-th parameter as a GUID (null when it is not one).
    QUuid Id(int i) const { return QUuid::fromString(Params.value(i)); }
};

using RouteHandler = std::function<DoubleResponse(const DoubleRequest&, const RouteArgs&)>;

// Routes by method and path pattern; "{}" matches one path segment. Each family of routes registers its own.
class RouteTable {
public:
    void Add(const QByteArray& method, const QString& pattern, RouteHandler handler);
    // The answer of the matching route; none when no route has that path (a path with another method
    // answers 405).
    std::optional<DoubleResponse> Dispatch(const DoubleRequest& request) const;

private:
    struct Route {
        QByteArray Method;
        QStringList Segments;
        RouteHandler Handler;
    };
    QList<Route> routes_;
};

} // namespace Tarnivex::ServerDouble
