#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <chrono>

namespace Tarnivex::ServerDouble {

// One request as the double received it.
struct DoubleRequest {
    QByteArray Method;
    QString Path; // without the query
    QUrlQuery Query;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // The first value of a header (names compared without regard to case), empty when absent.
    QByteArray Header(const QByteArray& name) const
    {
        for (const auto& [n, v] : Headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    // The bearer token of "Authorization", empty when there is none.
    QByteArray BearerToken() const
    {
        const QByteArray value = Header("Authorization");
        return value.startsWith("Bearer ") ? value.mid(7) : QByteArray();
    }
};

// How an answer misbehaves on the wire.
enum class Fault {
    None,
    Stall,             // never answers; the connection stays open
    StallAfterHeaders, // sends the status and headers (with the body's length), then nothing
    Drop,              // breaks the connection inside the status line
    Partial,           // announces the whole body, sends half of it, closes the connection
    Endless,           // a chunked body that never ends
    Hold,              // the answer (made when the request came) waits until ReleaseHeld()
};

// One answer of the double.
struct DoubleResponse {
    int Status = 200;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    Fault Misbehaviour = Fault::None;
    std::chrono::milliseconds Delay{0};

    static DoubleResponse Json(int status, QByteArray body)
    {
        DoubleResponse r;
        r.Status = status;
        r.Headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
        r.Body = std::move(body);
        return r;
    }
    static DoubleResponse Empty(int status = 204)
    {
        DoubleResponse r;
        r.Status = status;
        return r;
    }
    // A problem body with the server's error code (and a detail when given).
    static DoubleResponse Problem(int status, const QString& code, const QString& detail = {});
};

} // namespace Tarnivex::ServerDouble
