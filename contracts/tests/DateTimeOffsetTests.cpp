/*
 * Pins how a time stamp text is parsed, converted and compared, and checks at compile time which
 * types the JSON catalogue admits. One test switches the process time zone to see which offset a
 * text without one receives. The other checks that conversions keep the instant and the offset,
 * and that comparison goes by instant.
 */
#include "contracts/AppJsonContext.h"
#include "contracts/DateTimeOffset.h"
#include "contracts/DeviceContracts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace Tarnivex::Contracts;

static_assert(IsCatalogued<List<std::optional<DeviceDto>>> && IsCatalogued<std::optional<QUuid>>);
static_assert(!IsCatalogued<std::vector<int>> && !IsCatalogued<std::optional<QString>>);

TEST(DateTimeOffset, TextWithoutOffsetTakesTheLocalOffsetOfThatDate)
{
    // A later setenv may invalidate this pointer, so the text is copied first and the pointer then
    // only tells whether TZ was set.
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    setenv("TZ", "Europe/Zurich", 1);
    tzset();
    const auto summer = DateTimeOffset::Parse("2026-07-01T12:00:00");
    const auto winter = DateTimeOffset::Parse("2026-01-01T12:00:00.5");
    // Restored before the ASSERT, which leaves the test on failure and would otherwise leak the
    // zone into later tests.
    saved ? setenv("TZ", previous.c_str(), 1) : unsetenv("TZ");
    tzset();
    ASSERT_TRUE(summer && winter);
    EXPECT_EQ(summer->OffsetMinutes(), 120);
    EXPECT_EQ(winter->OffsetMinutes(), 60);
    EXPECT_EQ(summer->ToIsoString(), "2026-07-01T12:00:00+02:00");
}

TEST(DateTimeOffset, ConversionsKeepTheInstant)
{
    // In UTC this is 03:29:59.9990001 on 1 January 1970, so 12599 seconds and 999 milliseconds;
    // the last tick is dropped.
    const DateTimeOffset t = *DateTimeOffset::Parse("1969-12-31T23:59:59.9990001-03:30");
    EXPECT_EQ(t.ToUnixMilliseconds(), 12'599'999);
    const QDateTime q = t.ToQDateTime();
    EXPECT_EQ(q.offsetFromUtc(), -210 * 60);
    EXPECT_EQ(DateTimeOffset::FromQDateTime(q).ToIsoString(), "1969-12-31T23:59:59.999-03:30");
    EXPECT_EQ(DateTimeOffset::FromUnixMilliseconds(-1).ToIsoString(), "1969-12-31T23:59:59.999+00:00");
    EXPECT_EQ(DateTimeOffset::Parse("2026-03-01")->ToIsoString().substr(0, 19), "2026-03-01T00:00:00");
    EXPECT_THROW(DateTimeOffset(DateTimeOffset::MaxTicks + 1, 0), std::out_of_range);
    // 10:00+01:00 is 09:00 UTC, so it comes before 09:30 UTC despite the later clock time.
    EXPECT_LT(*DateTimeOffset::Parse("2026-03-01T10:00:00+01:00"),
              *DateTimeOffset::Parse("2026-03-01T09:30:00Z"));
}
