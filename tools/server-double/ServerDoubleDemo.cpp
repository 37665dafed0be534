// What the standalone program serves beyond the sample data, so that a console run against it reaches
// every feature: device management and the access window (an administrator, devices that name who
// enrolled them), a device connect that its computer answers, and requests that behave as the server's.
#include "DoubleJson.h"
#include "SampleRecords.h"
#include "ServerDouble.h"

namespace Tarnivex::ServerDouble {

void ServerDouble::SeedDemo()
{
    Technician admin;
    admin.Email = u"sophie@kestova.test"_qs;
    admin.Password = u"kestova-demo"_qs;
    admin.DisplayName = u"Sophie Laurent"_qs;
    admin.Role = u"OrganizationAdmin"_qs;
    admin.RoleLabel = u"Administrator"_qs;
    state_.Technicians.append(admin);

    // The sample devices were enrolled by Claire; one more by the administrator.
    if (const Technician* claire = state_.FindByEmail(u"claire@kestova.test"_qs))
        for (QJsonObject& device : state_.Devices) {
            device.insert(u"enrolledById"_qs, IdText(claire->Id));
            device.insert(u"enrolledByName"_qs, claire->DisplayName);
        }
    const QDateTime now = Now();
    QJsonObject office =
        SampleDevice(u"Direction"_qs, u"DIRECTION-03"_qs, true, now, now.addDays(-12), admin.DisplayName);
    office.insert(u"enrolledById"_qs, IdText(admin.Id));
    state_.Devices.append(office);

    // The access state lists every account and device, the new ones included.
    QJsonArray devices = state_.DeviceAccess.value(u"devices").toArray();
    devices.append(AccessDevice(office));
    state_.DeviceAccess.insert(u"devices"_qs, devices);
    QJsonArray accounts = state_.DeviceAccess.value(u"accounts").toArray();
    accounts.append(AccessAccount(admin));
    state_.DeviceAccess.insert(u"accounts"_qs, accounts);

    state_.LiveDemo = true;
}

} // namespace Tarnivex::ServerDouble
