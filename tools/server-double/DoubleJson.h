/*
 * Converts between JSON values and the bytes of requests and responses, giving route handlers one
 * compact 200 answer for objects and arrays alike.
 */
#pragma once

#include "DoubleMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace Tarnivex::ServerDouble {

// Small JSON helpers shared by the route families.
inline QJsonObject BodyObject(const DoubleRequest& request)
{
    // A body that isn't valid JSON, or whose top level isn't an object, gives an empty object, so
    // callers see its members as missing.
    return QJsonDocument::fromJson(request.Body).object();
}

inline QString IdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

inline DoubleResponse Ok(const QJsonObject& body)
{
    return DoubleResponse::Json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

inline DoubleResponse Ok(const QJsonArray& body)
{
    return DoubleResponse::Json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

template <typename List> QJsonArray ToArray(const List& objects)
{
    QJsonArray array;
    for (const auto& o : objects)
        array.append(o);
    return array;
}

} // namespace Tarnivex::ServerDouble
