// Sample data of the double: what the standalone mode serves and what populated tests start from.
#include "DoubleJson.h"
#include "ServerDouble.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace Tarnivex::ServerDouble {

QUuid ServerDouble::AddDirectoryConnector()
{
    if (state_.DirectoryConnectorPublicKey.isEmpty()) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        unsigned char* der = nullptr;
        const int length = key ? i2d_PUBKEY(key.get(), &der) : 0;
        if (length > 0) {
            state_.DirectoryConnectorPublicKey = QByteArray(reinterpret_cast<const char*>(der), length);
            OPENSSL_free(der);
        }
    }
    const QUuid id = QUuid::createUuid();
    state_.DirectoryConnectors.append(id);
    return id;
}

void ServerDouble::Seed()
{
    auto technician = [](QString email, QString name, QString twoFactor) {
        Technician t;
        t.Email = std::move(email);
        t.Password = u"kestova-demo"_qs;
        t.DisplayName = std::move(name);
        t.TwoFactor = std::move(twoFactor);
        return t;
    };
    state_.Technicians.append(technician(u"claire@kestova.test"_qs, u"Claire Martin"_qs, {}));
    Technician authenticator = technician(u"hugo@kestova.test"_qs, u"Hugo Bernard"_qs, u"authenticator"_qs);
    authenticator.RecoveryCodes = {u"ABCD-EFGH"_qs, u"JKLM-NPQR"_qs};
    state_.Technicians.append(authenticator);
    Technician email = technician(u"lea@kestova.test"_qs, u"Léa Dubois"_qs, u"email"_qs);
    email.TwoFactorMethods = {u"email"_qs, u"authenticator"_qs};
    state_.Technicians.append(email);
    Technician directory = technician(u"ACME\\marc"_qs, u"Marc Petit"_qs, {});
    directory.FromDirectory = true;
    state_.Technicians.append(directory);
    AddDirectoryConnector();
    // Appended last: tests reach the first four by position.
    Technician enrol = technician(u"nina@kestova.test"_qs, u"Nina Roux"_qs, u"authenticator"_qs);
    enrol.SetupRequired = true;
    state_.Technicians.append(enrol);

    const QDateTime now = Now();
    auto device = [&](QString name, QString machine, bool online) {
        return QJsonObject{{u"id"_qs, IdText(QUuid::createUuid())},
                           {u"name"_qs, name},
                           {u"machineName"_qs, machine},
                           {u"operatingSystem"_qs, u"Windows 11 Professionnel"_qs},
                           {u"agentVersion"_qs, u"3.4.1"_qs},
                           {u"isOnline"_qs, online},
                           {u"lastSeenAt"_qs, now.toString(Qt::ISODate)},
                           {u"enrolledAt"_qs, now.addDays(-40).toString(Qt::ISODate)},
                           {u"enrolledByName"_qs, u"Claire Martin"_qs},
                           {u"isRevoked"_qs, false},
                           {u"canWake"_qs, !online}};
    };
    state_.Devices = {device(u"Accueil"_qs, u"ACCUEIL-01"_qs, true),
                      device(u"Comptabilité"_qs, u"COMPTA-02"_qs, false)};

    QJsonArray accessDevices;
    for (const auto& d : state_.Devices)
        accessDevices.append(QJsonObject{{u"id"_qs, d.value(u"id")},
                                         {u"name"_qs, d.value(u"name")},
                                         {u"machineName"_qs, d.value(u"machineName")},
                                         {u"grantedUserIds"_qs, QJsonArray()}});
    QJsonArray accounts;
    for (const auto& t : state_.Technicians)
        accounts.append(QJsonObject{{u"id"_qs, IdText(t.Id)},
                                    {u"displayName"_qs, t.DisplayName},
                                    {u"email"_qs, t.Email},
                                    {u"role"_qs, t.Role},
                                    {u"isActive"_qs, true}});
    state_.DeviceAccess = {{u"restricted"_qs, false},    {u"intakeGroupId"_qs, QJsonValue()},
                           {u"groups"_qs, QJsonArray()}, {u"devices"_qs, accessDevices},
                           {u"accounts"_qs, accounts},   {u"canEdit"_qs, true}};
    state_.IceServers = {u"stun:127.0.0.1:3478"_qs};
    state_.NetworkCheck = {
        {u"urls"_qs, QJsonArray::fromStringList(state_.IceServers)},
        {u"relays"_qs, QJsonArray{QJsonObject{{u"host"_qs, u"relais-paris"_qs},
                                              {u"online"_qs, true},
                                              {u"activeAssistances"_qs, 2},
                                              {u"urls"_qs, QJsonArray{u"turn:127.0.0.1:3478"_qs}},
                                              {u"fill"_qs, 0.25}}}}};
}

} // namespace Tarnivex::ServerDouble
