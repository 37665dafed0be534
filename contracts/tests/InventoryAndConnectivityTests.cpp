// Computer inventory, connectivity and recording records, and the relay load.

#include "contracts/AppJsonContext.h"
#include "contracts/ComputerInfoContracts.h"
#include "contracts/ConnectivityContracts.h"
#include "contracts/RelayLoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarnivex::Contracts;

TEST(InventoryRecords, SizesAre64BitAndNullsStay)
{
    // 68719476736 is 2 to the power 36 and does not fit in 32 bits. The uptime is given as quoted
    // digits, which the reader must accept for a number.
    const auto info = AppJsonContext::Read<ComputerInfoDto>(
        R"({"memoryTotalBytes":68719476736,"uptimeSeconds":"86400","disks":[null],"networks":[{"addresses":[null,"a"]}]})");
    EXPECT_EQ(info->MemoryTotalBytes(), 68719476736);
    EXPECT_EQ(info->UptimeSeconds(), 86400);
    EXPECT_EQ(info->Antivirus(), nullptr);
    // A null element keeps its place in the list: the disk list has one empty entry, and the first
    // address is a null string ahead of "a".
    EXPECT_FALSE((*info->Disks())[0]);
    EXPECT_TRUE((*(*info->Networks())[0]->Addresses())[0].isNull());
    EXPECT_TRUE(AppJsonContext::Write(*info).contains(R"("antivirus":null)"));
    // The same number is out of range for this member. Cutting it to 32 bits would silently give
    // 0, so the read has to throw.
    EXPECT_THROW(AppJsonContext::Read<ComputerInfoDto>(R"({"logicalProcessors":68719476736})"), JsonError);
    const auto antivirus = AppJsonContext::Read<AntivirusDto>(R"({"state":null})");
    EXPECT_TRUE(antivirus->State().isNull());
    EXPECT_EQ(AppJsonContext::Write(*antivirus).toStdString(),
              R"({"name":null,"state":null,"upToDate":false})");
}

TEST(ConnectivityRecords, RelaysAndAnswers)
{
    const auto ice = AppJsonContext::Read<IceServersDto>(R"({"urls":["stun:a"]})");
    // Absent relays give a null list, which is then written as null and not as [].
    EXPECT_EQ(ice->Relays(), nullptr);
    EXPECT_EQ(AppJsonContext::Write(*ice).toStdString(), R"({"urls":["stun:a"],"relays":null})");
    // Two reads of the same text hold two list objects.
    EXPECT_NE(*ice, *AppJsonContext::Read<IceServersDto>(R"({"urls":["stun:a"]})"));
    // Online is optional, so null is accepted here, unlike a plain bool member. In the text form
    // empty optionals and null lists print as nothing, which leaves two spaces before the closing
    // brace after Fill.
    const auto relay = AppJsonContext::Read<RelayStatusDto>(R"({"host":"r","online":null})");
    EXPECT_FALSE(relay->Online());
    EXPECT_FALSE(relay->Fill());
    EXPECT_EQ(
        relay->ToString(),
        QStringLiteral("RelayStatusDto { Host = r, Online = , ActiveAssistances = 0, Urls = , Fill =  }"));
    EXPECT_EQ(AppJsonContext::Read<RelayStatusDto>(R"({"fill":0.75})")->Fill(), 0.75);
    EXPECT_FALSE(AppJsonContext::Read<ScreenAnswerResponse>(R"({"sdp":"v=0"})")->Record());
    EXPECT_EQ(AppJsonContext::Write(ScreenOfferRequest(QString())).toStdString(), R"({"sdp":null})");
    // The session id is not optional, so null throws.
    EXPECT_THROW(AppJsonContext::Read<RecordingStartRequest>(R"({"sessionId":null})"), JsonError);
    // Two NaN fills are equal: records compare NaN with NaN as the same number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(RelayStatusDto(QString(), std::nullopt, 0, nullptr, nan),
              RelayStatusDto(QString(), std::nullopt, 0, nullptr, nan));
    // JSON has no notation for NaN, so writing fails instead of producing text that a reader would
    // refuse.
    EXPECT_THROW(AppJsonContext::Write(RelayStatusDto(QString(), std::nullopt, 0, nullptr, nan)),
                 JsonWriteError);
}

TEST(RelayLoad, ClampAndLevel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN must come out as 0.0, which needs care because each ordered comparison with NaN is
    // false. Values outside 0 to 1, infinities included, land on the nearer bound. The first pair
    // is spelled out to fix the element type for the braced ones.
    for (const auto& [in, out] :
         {std::pair{nan, 0.0}, {-0.2, 0.0}, {0.5, 0.5}, {1.5, 1.0}, {inf, 1.0}, {-inf, 0.0}}) {
        EXPECT_EQ(RelayLoad::Clamp(in), out) << in;
    }
    // The steps start at 0.35, 0.7 and 1.0, and each bound belongs to the higher level: 0.69 gives
    // 1 while 0.7 gives 2. Level 3 needs a full load, so 0.99 is still 2. NaN and negative loads
    // count as level 0.
    for (const auto& [in, level] : {std::pair{1.0, 3},
                                    {0.99, 2},
                                    {0.7, 2},
                                    {0.69, 1},
                                    {0.35, 1},
                                    {0.34, 0},
                                    {-1.0, 0},
                                    {nan, 0},
                                    {inf, 3},
                                    {-inf, 0}}) {
        EXPECT_EQ(RelayLoad::Level(in), level) << in;
    }
}
