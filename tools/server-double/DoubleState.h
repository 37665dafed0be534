#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace Tarnivex::ServerDouble {

// A technician account of the double.
struct Technician {
    QUuid Id = QUuid::createUuid();
    QString Email;
    QString Password;
    QString DisplayName;
    QString Role = u"Technician"_qs;
    QString RoleLabel = u"Technician"_qs;
    QString PreferredLanguage;
    bool FromDirectory = false;
    // The second factor the server asks for: empty (none), "authenticator", "email" or "security-key".
    QString TwoFactor;
    QStringList TwoFactorMethods; // empty: only TwoFactor
    QString AuthenticatorCode = u"123456"_qs;
    QStringList RecoveryCodes;
    // The account must enrol an authenticator before signing in.
    bool SetupRequired = false;
    bool Online = true;
    // The support sessions the team section shows as running.
    int Assistances = 0;
};

// A scripted fault of the recording content route, for the next append that reaches it.
struct RecordingAppendFault {
    enum class Kind {
        TakeOnly,     // keeps only the first Value bytes of the chunk and answers the new size
        AnswerOffset, // keeps nothing and answers offset + Value (0: nothing taken; negative or past the
                      // chunk: a size the console never sent)
    };
    Kind What = Kind::TakeOnly;
    qint64 Value = 0;
    int Times = 1;
};

// One recording as the console created it.
struct RecordingRecord {
    QUuid Id;
    QJsonObject Start; // the creation request's body; the content is in DoubleState::Recordings
    qint64 DurationMilliseconds = -1; // of the completion
};

struct AccessGrant {
    QUuid Technician;
    QDateTime ExpiresAt;
};

struct EmailLink {
    QUuid Technician;
    QString Code;
    enum class Status { Pending, Approved, Denied } State = Status::Pending;
    bool RememberMe = false;
};

// Administrator credentials as the customer's computer opened them from the sealed envelope.
struct UnsealedCredentials {
    QString User;
    QString Domain; // empty: none was sent
    QString Password;
    bool HasDomain = false;
};

// A pending hand-over or invitation of a support request.
struct TransferOffer {
    QUuid From;
    QUuid To;
    bool Invitation = false;
    QJsonArray History;
};

// Everything the double remembers. Records of the REST routes are kept in their JSON form, exactly as the
// server would send them.
struct DoubleState {
    QList<Technician> Technicians;
    QUuid OrganizationId = QUuid::createUuid();
    QString OrganizationName = u"Atelier Kestova"_qs;

    int AccessTokenLifetimeSeconds = 3600;
    QHash<QString, AccessGrant> AccessTokens;
    QHash<QString, QUuid> RefreshTokens;
    QHash<QString, EmailLink> EmailLinks;
    QHash<QString, QUuid> SetupTokens;
    QHash<QString, QUuid> SecurityKeyCeremonies;     // ceremony → technician (null: a key sign-in alone)
    QHash<QString, QJsonObject> DirectoryChallenges; // challenge id → the sign-in method answer
    QList<QUuid> DirectoryConnectors;
    QByteArray DirectoryConnectorPublicKey; // DER SubjectPublicKeyInfo of a P-256 key

    QList<QJsonObject> SupportRequests;
    QHash<QUuid, QJsonArray> Chats;      // support request → messages
    QHash<QUuid, QString> Notes;         // support request → notes
    QHash<QUuid, QByteArray> Recordings; // recording → content so far
    QSet<QUuid> CompletedRecordings;
    QList<RecordingRecord> RecordingLog; // every recording, in creation order
    qint64 RecordingMaxBytes = 64 * 1024 * 1024;
    QList<RecordingAppendFault> RecordingAppendFaults; // consumed in order
    QList<QJsonObject> Devices;
    QHash<QUuid, QList<QJsonObject>> DeviceTabs; // technician → tabs
    QHash<QUuid, QList<QUuid>> TabDevices;       // tab → devices
    QJsonObject DeviceAccess;                    // the DeviceAccessStateDto
    QJsonObject NetworkCheck;                    // the IceServersDto of "/network-check"
    QStringList IceServers;
    // Who holds a request (absent: every console sees it, as for the sample requests), and its guest.
    QHash<QUuid, QUuid> RequestOwners;
    QHash<QUuid, QUuid> RequestGuests;
    // The customer computer's elevation key pair per request (DER PKCS#8 of an RSA key; absent: no key
    // published yet), what it opened from the sealed envelopes, and every elevation request's body.
    QHash<QUuid, QByteArray> ElevationKeys;
    QHash<QUuid, UnsealedCredentials> ElevationSecrets;
    QList<QPair<QUuid, QJsonObject>> ElevationRequests;
    QHash<QUuid, TransferOffer> TransferOffers;
    int TransferOfferSeconds = 60;
    QString AgentOrigin;           // the agent double's local interface (tools/agent-double); empty: none
    bool RecordScreens = false;    // the screen route's answer asks the console to record
    QString ScreenRefusal;         // a problem code that the screen route answers instead; empty: none
    int ScreenRefusalStatus = 403; // and its status
    // The agent's links opened for a request (screens and file links, by the agent's id), ended with it.
    QHash<QUuid, QStringList> RequestLinks;
    // Standalone demo: a created code is "entered by a customer" after this many milliseconds (the request
    // joined by the agent double as its computer, control granted, pushed through the hub); 0: never.
    int CustomerEntersCodeAfterMs = 0;
    // Standalone demo, where in-process doubles keep their fixed answers: a request created or connected
    // to is its technician's (RequestOwners), a request's "expiresInSeconds" counts down to its
    // "expiresAt", a technician is online only while signed in, and a device connect is answered after
    // DeviceAnswersAfterMs by the device's computer (the agent double, unattended, on Windows, with an
    // elevation key).
    bool LiveDemo = false;
    int DeviceAnswersAfterMs = 1500;

    const Technician* FindByEmail(const QString& email) const
    {
        for (const auto& t : Technicians)
            if (t.Email.compare(email, Qt::CaseInsensitive) == 0)
                return &t;
        return nullptr;
    }
    Technician* Find(const QUuid& id)
    {
        for (auto& t : Technicians)
            if (t.Id == id)
                return &t;
        return nullptr;
    }
};

} // namespace Tarnivex::ServerDouble
