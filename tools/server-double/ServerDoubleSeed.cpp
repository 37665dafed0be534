// Sample data of the double: what the standalone mode serves and what populated tests start from.
#include "DoubleJson.h"
#include "SampleRecords.h"
#include "ServerDouble.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace Tarnivex::ServerDouble {

QUuid ServerDouble::AddDirectoryConnector()
{
    // The key is made once and kept, so later connectors reuse it. If generation or encoding
    // fails, the public key stays empty, the connector is still added, and the next call tries
    // again.
    if (state_.DirectoryConnectorPublicKey.isEmpty()) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        // Passing a null pointer makes i2d_PUBKEY allocate the DER buffer itself; it must be
        // released with OPENSSL_free once the bytes have been copied.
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

// Meant to run once on a fresh double: accounts and the connector are appended, so a second call
// would duplicate them, while devices, access state and network data are replaced.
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

    // One instant serves all devices, so they share the same last-seen time and were enrolled
    // exactly 40 days before it.
    const QDateTime now = Now();
    auto device = [&](const QString& name, const QString& machine, bool online) {
        return SampleDevice(name, machine, online, now, now.addDays(-40), u"Claire Martin"_qs);
    };
    // One device in each state: the first is online and cannot be woken, the second is off and can
    // be, since SampleDevice derives canWake from online.
    state_.Devices = {device(u"Accueil"_qs, u"ACCUEIL-01"_qs, true),
                      device(u"Comptabilité"_qs, u"COMPTA-02"_qs, false)};

    // The access state holds copies, not references, so it is built after both lists are complete.
    // A device or account added later must be added here separately, as SeedDemo does.
    QJsonArray accessDevices;
    for (const auto& d : state_.Devices)
        accessDevices.append(AccessDevice(d));
    QJsonArray accounts;
    for (const auto& t : state_.Technicians)
        accounts.append(AccessAccount(t));
    state_.DeviceAccess = {{u"restricted"_qs, false},    {u"intakeGroupId"_qs, QJsonValue()},
                           {u"groups"_qs, QJsonArray()}, {u"devices"_qs, accessDevices},
                           {u"accounts"_qs, accounts},   {u"canEdit"_qs, true}};
    state_.IceServers = {u"stun:127.0.0.1:3478"_qs};
    // Reads IceServers, which must therefore be filled first for the check to list the same
    // addresses.
    state_.NetworkCheck = {
        {u"urls"_qs, QJsonArray::fromStringList(state_.IceServers)},
        {u"relays"_qs, QJsonArray{QJsonObject{{u"host"_qs, u"relais-paris"_qs},
                                              {u"online"_qs, true},
                                              {u"activeAssistances"_qs, 2},
                                              {u"urls"_qs, QJsonArray{u"turn:127.0.0.1:3478"_qs}},
                                              {u"fill"_qs, 0.25}}}}};
}

} // namespace Tarnivex::ServerDouble
