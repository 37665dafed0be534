// Device, device-tab and device-access records.

#include "contracts/AppJsonContext.h"
#include "contracts/DeviceAccessContracts.h"
#include "contracts/DeviceContracts.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Contracts;

// Reading is lenient about letter case and unknown members, and absent members take defaults, but
// an explicit null is refused where the member has no null state.
TEST(DeviceRecords, OptionalMembersAndDefaults)
{
    // "Id" and "IsOnline" must match although the writer uses a lower-case first letter, and
    // "updateText", which the record does not write, must be skipped without an error.
    const auto device = AppJsonContext::Read<DeviceDto>(
        R"({"Id":"00000000-0000-0000-0000-000000000001","IsOnline":true,"lastSeenAt":null,"updateText":"x"})");
    EXPECT_TRUE(device->IsOnline());
    EXPECT_FALSE(device->LastSeenAt());
    EXPECT_FALSE(device->ActiveTechnicianId());
    EXPECT_EQ(device->UpdateDetailArgs(), nullptr);
    EXPECT_FALSE(device->CanWake());
    // The whole text is compared, so the member order is pinned too. Absent values are written as
    // null rather than left out, and the missing enrolledAt appears as the default time in year 1.
    EXPECT_EQ(
        AppJsonContext::Write(*device).toStdString(),
        R"({"id":"00000000-0000-0000-0000-000000000001","name":null,"machineName":null,"operatingSystem":null,)"
        R"("agentVersion":null,"isOnline":true,"lastSeenAt":null,"enrolledAt":"0001-01-01T00:00:00+00:00",)"
        R"("enrolledById":null,"enrolledByName":null,"isRevoked":false,"activeRequestId":null,)"
        R"("activeTechnicianName":null,"availableVersion":null,"updateStatus":null,"updateDetail":null,)"
        R"("activeTechnicianId":null,"updateDetailCode":null,"updateDetailArgs":null,"canWake":false})");
    // Leaving enrolledAt or isOnline out is accepted, as the read above shows, but a written null
    // throws instead of turning into the default.
    EXPECT_THROW(AppJsonContext::Read<DeviceDto>(R"({"enrolledAt":null})"), JsonError);
    EXPECT_THROW(AppJsonContext::Read<DeviceDto>(R"({"isOnline":null})"), JsonError);
}

TEST(DeviceRecords, TabRequestsWriteBothMembers)
{
    EXPECT_EQ(AppJsonContext::Write(UpdateDeviceTabRequest(QStringLiteral("New"))).toStdString(),
              R"({"name":"New","position":null})");
    // A null QString is written as null, not as an empty text, so the request can carry a position
    // without a name.
    EXPECT_EQ(AppJsonContext::Write(UpdateDeviceTabRequest(QString(), 2)).toStdString(),
              R"({"name":null,"position":2})");
    EXPECT_EQ(AppJsonContext::Write(SetIntakeGroupRequest(std::nullopt)).toStdString(),
              R"({"groupId":null})");
}

TEST(DeviceAccessRecords, DefaultedParametersAndListOrder)
{
    EXPECT_EQ(AppJsonContext::Write(CreateDeviceGroupRequest(QStringLiteral("G"))).toStdString(),
              R"({"name":"G","allTechnicians":false})");
    EXPECT_EQ(AppJsonContext::Write(SetDeviceAccessModeRequest(true)).toStdString(),
              R"({"restricted":true,"preview":false})");
    // Null lists are written as null; the empty device list further down is written as []. The two
    // forms must stay distinct on the wire.
    EXPECT_EQ(AppJsonContext::Write(SetDeviceAccessRequest(nullptr, nullptr)).toStdString(),
              R"({"groupIds":null,"grantedUserIds":null,"preview":false})");
    const auto members =
        MakeList<QUuid>({QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"))});
    const auto devices = MakeList<QUuid>({});
    // The lists are held in variables so that the checks below can compare the very same list
    // objects.
    const SaveDeviceGroupRequest save(QStringLiteral("G"), true, members, devices);
    EXPECT_EQ(AppJsonContext::Write(save).toStdString(),
              R"({"name":"G","allTechnicians":true,"memberIds":["00000000-0000-0000-0000-000000000001"],)"
              R"("deviceIds":[],"preview":false})");
    // The preview shares the applied request's lists, so the two differ only in Preview.
    const SaveDeviceGroupRequest preview = save.WithPreview(true);
    EXPECT_EQ(preview.MemberIds(), members);
    EXPECT_TRUE(preview.Preview());
    EXPECT_NE(preview, save);
    // Record equality compares lists by identity, so this holds only while WithPreview hands on
    // the same list objects. A version that copied the elements would fail here even with equal
    // contents.
    EXPECT_EQ(preview.WithPreview(false), save);
    // The input names memberIds first, yet the output puts deviceIds first: the order comes from
    // the record, not from the text read. The missing id becomes the all-zero one.
    const auto group = AppJsonContext::Read<DeviceAccessGroupDto>(R"({"memberIds":[],"deviceIds":null})");
    EXPECT_EQ(
        AppJsonContext::Write(*group).toStdString(),
        R"({"id":"00000000-0000-0000-0000-000000000000","name":null,"allTechnicians":false,"deviceIds":null,)"
        R"("memberIds":[]})");
}

// Empty and missing lists must survive a read and a write as different values. Only the part with
// the three lists is searched for, so other members of the state do not affect the result.
TEST(DeviceAccessRecords, StateListsEmptyOrNull)
{
    const auto empty =
        AppJsonContext::Read<DeviceAccessStateDto>(R"({"groups":[],"devices":[],"accounts":[]})");
    EXPECT_TRUE(AppJsonContext::Write(*empty).contains(R"("groups":[],"devices":[],"accounts":[])"));
    const auto none = AppJsonContext::Read<DeviceAccessStateDto>("{}");
    EXPECT_TRUE(AppJsonContext::Write(*none).contains(R"("groups":null,"devices":null,"accounts":null)"));
    // An object in place of an array is an error, not an empty list.
    EXPECT_THROW(AppJsonContext::Read<DeviceAccessStateDto>(R"({"groups":{}})"), JsonError);
}
