#pragma once

#include "DoubleHttpServer.h"
#include "DoubleMessages.h"
#include "DoubleState.h"
#include "RouteTable.h"
#include "TechnicianHubDouble.h"

#include <QSslCertificate>
#include <QSslKey>

#include <chrono>
#include <deque>
#include <memory>

namespace Tarnivex::ServerDouble {

// What the next matching request gets instead of the route's own answer (see README.md).
struct ScriptedAnswer {
    QByteArray Method; // empty: any method
    QString Path;      // empty: any path; a trailing "*" matches a prefix
    // The answer. Status 0 keeps the route's own answer and only applies Misbehaviour and Delay to it.
    DoubleResponse Response{0};
    int Times = 1;
};

// The loopback double of the Kestova server: the sign-in routes and the REST routes of the console, with
// in-memory state and a scripting interface for faults. Lives on the thread that creates it.
class ServerDouble {
public:
    ServerDouble();
    ~ServerDouble();
    ServerDouble(const ServerDouble&) = delete;
    ServerDouble& operator=(const ServerDouble&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port); returns the port, 0 on failure.
    quint16 Listen(quint16 port = 0);
    // Call before Listen: every connection then speaks TLS with this certificate.
    void UseTls(const QSslCertificate& certificate, const QSslKey& key);
    quint16 Port() const;
    // "http://127.0.0.1:<port>" (https with TLS).
    QString Origin() const;

    DoubleState& State() { return state_; }
    RouteTable& Routes() { return routes_; }

    // Scripting.
    void Script(ScriptedAnswer answer);
    void FailNext(const QString& path, int status, const QString& code = {},
                  const QByteArray& retryAfter = {});
    void MisbehaveNext(const QString& path, Fault fault, std::chrono::milliseconds delay = {}, int times = 1);
    void AnswerNext(const QString& path, int status, const QByteArray& contentType, const QByteArray& body);
    void OversizeNext(const QString& path, qint64 bytes);
    void ClearScript() { script_.clear(); }
    // Sends the answers that Fault::Hold kept back.
    void ReleaseHeld() { http_->ReleaseHeld(); }
    void DropAllConnections()
    {
        http_->DropAllConnections();
        hub_->DropAll();
    }

    // The real-time hub, served at "/hubs/technician" on the same origin.
    HubDouble::TechnicianHubDouble& Hub() { return *hub_; }

    // Tokens and the double's clock.
    void ExpireAccessTokens();
    void RevokeRefreshTokens();
    QJsonObject IssueTokens(const QUuid& technician);
    void AdvanceClock(std::chrono::seconds span) { clockOffset_ += span; }
    QDateTime Now() const;
    // Consoles that announce an older "X-Tarnivex-Version" get 426 "client_outdated".
    void SetMinimumVersion(const QString& version) { minimumVersion_ = version; }

    // The e-mail second factor: what the user does with the link.
    void ApproveEmailLink(const QString& token);
    void DenyEmailLink(const QString& token);

    // What arrived, in order (request bodies and headers as sent).
    const QList<DoubleRequest>& Requests() const { return requests_; }
    int CountRequests(const QByteArray& method, const QString& path) const;
    void ClearRequests() { requests_.clear(); }

    // For the route families: a route that answers 401 (Bearer invalid_token) without a valid access token.
    using AuthorizedHandler =
        std::function<DoubleResponse(const DoubleRequest&, const RouteArgs&, const Technician&)>;
    void AddAuthorized(const QByteArray& method, const QString& pattern, AuthorizedHandler handler);
    // The technician of a valid bearer token, or null.
    const Technician* Authorize(const DoubleRequest& request) const;
    static DoubleResponse Unauthorized();
    static QByteArray NewToken(const char* prefix);

    // A directory connector with a fresh P-256 key (one key serves every connector of the double).
    QUuid AddDirectoryConnector();

    // Sample data for the standalone mode and for tests that want a populated server.
    void Seed();
    // What the standalone program adds to Seed() so that a console run against it reaches every
    // feature: an administrator, devices enrolled by the sample technicians, and State().LiveDemo.
    void SeedDemo();
    // Whether the team shows the technician online (with LiveDemo: only while signed in).
    bool IsPresent(const Technician& technician) const;

private:
    DoubleResponse Handle(const DoubleRequest& request);
    static bool Matches(const ScriptedAnswer& answer, const DoubleRequest& request);

    DoubleState state_;
    RouteTable routes_;
    std::unique_ptr<DoubleHttpServer> http_;
    std::unique_ptr<HubDouble::TechnicianHubDouble> hub_;
    std::deque<ScriptedAnswer> script_;
    QList<DoubleRequest> requests_;
    std::chrono::seconds clockOffset_{0};
    QString minimumVersion_;
    bool tls_ = false;
};

} // namespace Tarnivex::ServerDouble
