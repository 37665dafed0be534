// The small rules behind what the workspace shows, each at its edges.
#include "core/Errors.h"
#include "workspace/devices/DevicePresence.h"
#include "workspace/devices/DeviceSessionActions.h"
#include "workspace/devices/LiveVersions.h"
#include "workspace/support/ElevationOffers.h"

#include "localization/CurrentLanguage.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Workspace;
using Tarnivex::Contracts::DateTimeOffset;
using Tarnivex::Contracts::DeviceDto;
using Tarnivex::Localization::AppLanguage;
using Tarnivex::Localization::CurrentLanguage;

namespace {

// Puts English back when a test's scope ends, even if an assertion leaves it early or something
// throws. The language is shared by the whole process, so one left behind would reach the tests
// that run next.
struct EnglishAfterwards {
    ~EnglishAfterwards() { CurrentLanguage::Apply(AppLanguage::English()); }
};

constexpr std::int64_t Second = DateTimeOffset::TicksPerSecond;
constexpr std::int64_t Minute = 60 * Second;
constexpr std::int64_t Hour = 60 * Minute;
constexpr std::int64_t Day = 24 * Hour;

// 2026-06-15 12:00 UTC: the same calendar day in every time zone of the test machines.
const DateTimeOffset Noon = *DateTimeOffset::FromParts(2026, 6, 15, 12, 0, 0, 0, 0);

// Moves the instant by UTC ticks and keeps the offset. A negative amount gives a later moment: -3
// hours from noon is 15:00.
DateTimeOffset Before(const DateTimeOffset& t, std::int64_t ticks)
{
    return DateTimeOffset::FromUtcTicks(t.UtcTicks() - ticks, t.OffsetMinutes());
}

// Only the active request and its technician vary; the other values are fixed filler, apart from a
// fresh id for each device.
DeviceDto Device(std::optional<QUuid> request, std::optional<QUuid> technician)
{
    return DeviceDto(QUuid::createUuid(), "PC-01", "PC-01", "Windows 11", "1.0.0", true, std::nullopt,
                     DateTimeOffset(), std::nullopt, QString(), false, request, QString(), QString(),
                     QString(), QString(), technician);
}

} // namespace

TEST(DevicePresence, LastSeenSteps)
{
    EnglishAfterwards restore;
    CurrentLanguage::Apply(AppLanguage::English());
    struct Case {
        std::int64_t elapsed;
        QString text;
    };
    // Values on both sides of each step. Units are cut, never rounded up: 59 min 59 s stays "59
    // min ago", and 6 days 23 hours stays "6 d ago". A moment in the future, as a clock running
    // ahead would give, reads "just now".
    const Case cases[] = {
        {59 * Second, "just now"},  {-3 * Hour, "just now"},
        {60 * Second, "1 min ago"}, {59 * Minute + 59 * Second, "59 min ago"},
        {Hour, "1 h ago"},          {23 * Hour + 59 * Minute, "23 h ago"},
        {Day, "1 d ago"},           {6 * Day + 23 * Hour, "6 d ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicePresence::LastSeen(Before(Noon, c.elapsed), Noon), c.text) << c.elapsed;

    // Exactly seven days is the first age shown as a date. Only the prefix is checked here,
    // because the date's form depends on the machine's culture.
    const DateTimeOffset weekAgo = Before(Noon, 7 * Day);
    EXPECT_TRUE(DevicePresence::LastSeen(weekAgo, Noon).startsWith("on "));
}

TEST(DevicePresence, OffsetsCountOnlyAsTheInstantTheyName)
{
    EnglishAfterwards restore;
    CurrentLanguage::Apply(AppLanguage::English());
    // 11:30 at +02:00 is 09:30 UTC: two and a half hours before noon UTC.
    const DateTimeOffset lastSeen = *DateTimeOffset::FromParts(2026, 6, 15, 11, 30, 0, 0, 120);
    // The half hour is cut off, which leaves 2 h. Subtracting the clock readings without their
    // offsets, 12:00 less 11:30, would have given 30 minutes.
    EXPECT_EQ(DevicePresence::LastSeen(lastSeen, Noon), "2 h ago");
}

TEST(DevicePresence, DatesUseEachLanguagesOwnShortPattern)
{
    EnglishAfterwards restore;
    // Eight days is past the seven-day limit, so the text carries a date and no elapsed time.
    const DateTimeOffset weekAgo = Before(Noon, 8 * Day); // 2026-06-07
    struct Case {
        const AppLanguage* language;
        QString onDate;
    };
    // The formatting culture of each language on a machine whose own culture is of no language: the
    // language's tag followed by "-CH".
    const Case cases[] = {
        {&AppLanguage::English(), "on 07/06/2026"},
        {&AppLanguage::French(), "on 07.06.26"},
        {&AppLanguage::German(), "on 07.06.26"},
        {&AppLanguage::Italian(), "on 07.06.26"},
    };
    for (const auto& c : cases) {
        CurrentLanguage::Apply(*c.language);
        // Read after the language is applied, because the formatting culture follows the current
        // language.
        const QLocale culture = CurrentLanguage::FormatLocale();
        // Worked out from the culture itself, so the check holds on a machine with any regional
        // settings.
        const QString expected = culture.toString(QDate(2026, 6, 7), QLocale::ShortFormat);
        // Guards the test: if the culture's pattern matched the neutral C locale's, the checks
        // below could not tell a localized date from an unlocalized one.
        EXPECT_NE(expected, QLocale::c().toString(QDate(2026, 6, 7), QLocale::ShortFormat));
        const QString onDate = DevicePresence::LastSeen(weekAgo, Noon);
        EXPECT_TRUE(onDate.endsWith(expected))
            << c.language->Tag().toStdString() << ": " << onDate.toStdString();
        // The literal texts hold only where the culture ends in "_CH", the form QLocale gives to
        // the "-CH" tag. Elsewhere the computed pattern above is the only check on the date.
        if (culture.name().endsWith(QLatin1String("_CH"))) {
            EXPECT_EQ(onDate, c.onDate) << culture.name().toStdString();
        }
        const QString exact = DevicePresence::LastSeenExact(weekAgo);
        EXPECT_TRUE(exact.contains(expected)) << exact.toStdString();
        // The exact text shows the time in the machine's own time zone, so the expected time is
        // converted the same way before it is formatted.
        EXPECT_TRUE(exact.contains(
            culture.toString(weekAgo.ToQDateTime().toLocalTime().time(), QLocale::ShortFormat)))
            << exact.toStdString();
    }
}

TEST(DeviceSessionActions, WhoHoldsTheActiveRequest)
{
    const QUuid me = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QUuid request = QUuid::createUuid();
    // Names me as technician but has no request: without a request there is no session, whoever is
    // named.
    const DeviceDto idle = Device(std::nullopt, me);
    const DeviceDto mine = Device(request, me);
    const DeviceDto theirs = Device(request, other);
    // A request without a technician counts as someone else's, so it is never taken for one's own.
    const DeviceDto nobody = Device(request, std::nullopt);
    EXPECT_EQ(DeviceSessionActions::For(&idle, me), DeviceSessionAction::None);
    EXPECT_EQ(DeviceSessionActions::For(&mine, me), DeviceSessionAction::OwnSession);
    EXPECT_EQ(DeviceSessionActions::For(&theirs, me), DeviceSessionAction::OtherSession);
    EXPECT_EQ(DeviceSessionActions::For(&nobody, me), DeviceSessionAction::OtherSession);
    // Written out instead of using EXPECT_THROW because the name of the refused parameter is
    // checked too.
    try {
        DeviceSessionActions::For(nullptr, me);
        FAIL() << "a missing device is refused";
    } catch (const Tarnivex::Core::ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), "device");
    }
}

TEST(ElevationOffers, AdministratorRightsAndPermanentAccess)
{
    const QString granted = "granted";
    // The accepted case; most lines below change one argument of it. An earlier "denied" still
    // allows asking again, while "elevating", "requested" and "installed" do not.
    EXPECT_TRUE(ElevationOffers::CanRequestAdmin(true, granted, QString()));
    EXPECT_TRUE(ElevationOffers::CanRequestAdmin(true, granted, "denied"));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, granted, "elevating"));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, granted, "requested"));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, granted, "installed"));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(false, granted, QString()));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, "Granted", QString())) << "states compare exactly";
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, QString(), QString()));

    // The one accepted combination. Each line below changes a single argument of it, so each
    // condition is shown to be required on its own.
    EXPECT_TRUE(ElevationOffers::CanUpgradeToPermanent(true, granted, "installed", "one_time", false));
    EXPECT_FALSE(ElevationOffers::CanUpgradeToPermanent(true, granted, "installed", "permanent", false));
    EXPECT_FALSE(ElevationOffers::CanUpgradeToPermanent(true, granted, "installed", "one_time", true));
    EXPECT_FALSE(ElevationOffers::CanUpgradeToPermanent(true, granted, "elevating", "one_time", false));
    EXPECT_FALSE(ElevationOffers::CanUpgradeToPermanent(false, granted, "installed", "one_time", false));
}

TEST(LiveVersions, APushDuringAReloadWinsOverTheReloadedList)
{
    LiveVersions versions;
    const QUuid before = QUuid::createUuid();
    const QUuid during = QUuid::createUuid();
    const QUuid untouched = QUuid::createUuid();
    versions.Received(before);
    // The counter stands at 1 here. It has to be read before the reload begins, so that pushes
    // arriving meanwhile get higher numbers.
    const std::int64_t reloadStarted = versions.Counter();
    versions.Received(during);
    EXPECT_EQ(versions.Counter(), 2);
    // Its receipt is number 1, and 1 is not after 1: the comparison is strict. The push during the
    // reload is number 2 and wins, and an id never received counts as not after.
    EXPECT_FALSE(versions.ReceivedAfter(before, reloadStarted)) << "takes the reloaded state";
    EXPECT_TRUE(versions.ReceivedAfter(during, reloadStarted)) << "keeps its pushed state";
    EXPECT_FALSE(versions.ReceivedAfter(untouched, reloadStarted));
    // This receipt is number 3, above the mark of 1, so the answer for the same id turns from
    // false to true.
    versions.Received(before);
    EXPECT_TRUE(versions.ReceivedAfter(before, reloadStarted)) << "a newer receipt replaces the older";
}
