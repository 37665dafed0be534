// The small rules behind what the workspace shows, each at its edges.
#include "app/ClientPaths.h"
#include "app/Confirmation.h"
#include "app/CountBadge.h"
#include "app/DevicePresence.h"
#include "app/DeviceSessionActions.h"
#include "app/ElevationOffers.h"
#include "app/LiveVersions.h"
#include "app/MicrophoneAtStart.h"
#include "app/TwoStepConfirmation.h"
#include "core/Errors.h"

#include "ManualTimeSource.h"

#include "localization/CurrentLanguage.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tarnivex::App;
using Kestova::Testing::ManualTimeSource;
using Tarnivex::Contracts::DateTimeOffset;
using Tarnivex::Contracts::DeviceDto;
using Tarnivex::Localization::AppLanguage;
using Tarnivex::Localization::CurrentLanguage;

using namespace std::chrono_literals;

namespace {

struct EnglishAfterwards {
    ~EnglishAfterwards() { CurrentLanguage::Apply(AppLanguage::English()); }
};

constexpr std::int64_t Second = DateTimeOffset::TicksPerSecond;
constexpr std::int64_t Minute = 60 * Second;
constexpr std::int64_t Hour = 60 * Minute;
constexpr std::int64_t Day = 24 * Hour;

// 2026-06-15 12:00 UTC: the same calendar day in every time zone of the test machines.
const DateTimeOffset Noon = *DateTimeOffset::FromParts(2026, 6, 15, 12, 0, 0, 0, 0);

DateTimeOffset Before(const DateTimeOffset& t, std::int64_t ticks)
{
    return DateTimeOffset::FromUtcTicks(t.UtcTicks() - ticks, t.OffsetMinutes());
}

DeviceDto Device(std::optional<QUuid> request, std::optional<QUuid> technician)
{
    return DeviceDto(QUuid::createUuid(), "PC-01", "PC-01", "Windows 11", "1.0.0", true, std::nullopt,
                     DateTimeOffset(), std::nullopt, QString(), false, request, QString(), QString(),
                     QString(), QString(), technician);
}

} // namespace

TEST(TwoStepConfirmation, SecondClickConfirmsOnlyWithinFiveSeconds)
{
    ManualTimeSource time;
    TwoStepConfirmation rule(time);
    EXPECT_FALSE(rule.Click());
    EXPECT_TRUE(rule.IsArmed());
    time.Advance(4900ms);
    EXPECT_TRUE(rule.Click());
    EXPECT_FALSE(rule.IsArmed());

    EXPECT_FALSE(rule.Click());
    time.Advance(5100ms);
    EXPECT_FALSE(rule.IsArmed());
    EXPECT_FALSE(rule.Click()) << "a late second click arms again";
    EXPECT_TRUE(rule.IsArmed());

    rule.Reset();
    EXPECT_FALSE(rule.Click()) << "after a reset the first click only arms";
}

TEST(Confirmation, ArmedLookEndsWithTheWindowAndDisarmClearsIt)
{
    ManualTimeSource time;
    Confirmation confirmation(time, nullptr);
    QSignalSpy armed(&confirmation, &Confirmation::isArmedChanged);
    EXPECT_FALSE(confirmation.Click());
    EXPECT_TRUE(confirmation.IsArmed());
    time.Advance(4900ms);
    EXPECT_TRUE(confirmation.IsArmed());
    time.Advance(100ms);
    EXPECT_FALSE(confirmation.IsArmed()) << "the timer disarms at 5 s";
    EXPECT_FALSE(confirmation.Click()) << "the rule's window has ended too";
    EXPECT_TRUE(confirmation.Click());
    EXPECT_FALSE(confirmation.IsArmed());
    EXPECT_EQ(time.PendingTimers(), 0u);

    EXPECT_FALSE(confirmation.Click());
    confirmation.Disarm();
    EXPECT_FALSE(confirmation.IsArmed());
    EXPECT_EQ(time.PendingTimers(), 0u);
    EXPECT_FALSE(confirmation.Click()) << "a click after Disarm arms again";
    EXPECT_EQ(armed.count(), 7);
}

TEST(Confirmation, ReArmingRestartsTheFullWindow)
{
    ManualTimeSource time;
    Confirmation confirmation(time, nullptr);
    confirmation.Click();
    time.Advance(5000ms);
    confirmation.Click();
    time.Advance(4000ms);
    EXPECT_TRUE(confirmation.IsArmed());
    EXPECT_TRUE(confirmation.Click());
}

TEST(ClientPaths, ParentOfWindowsAndUnixPaths)
{
    struct Case {
        QString path;
        std::optional<QString> parent;
    };
    const Case cases[] = {
        {"C:/Users/tech1", "C:/Users"},
        {"C:/Users", "C:/"},
        {"C:\\Users", "C:\\"},
        {"C:\\Users\\tech1\\", "C:\\Users"},
        {"C:/", std::nullopt},
        {"C:", std::nullopt},
        {"/home/tech1/", "/home"},
        {"/home", "/"},
        {"\\share", "/"},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"report.txt", std::nullopt},
        {"", std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientPaths::Parent(c.path), c.parent) << c.path.toStdString();
}

TEST(CountBadge, LabelAtItsEdges)
{
    EXPECT_EQ(CountBadge::Label(-3), std::nullopt);
    EXPECT_EQ(CountBadge::Label(0), std::nullopt);
    EXPECT_EQ(CountBadge::Label(7), QString("7"));
    EXPECT_EQ(CountBadge::Label(99), QString("99"));
    EXPECT_EQ(CountBadge::Label(100), QString("99+"));
    EXPECT_EQ(CountBadge::Label(12'000), QString("99+"));
}

TEST(DevicePresence, LastSeenSteps)
{
    EnglishAfterwards restore;
    CurrentLanguage::Apply(AppLanguage::English());
    struct Case {
        std::int64_t elapsed;
        QString text;
    };
    const Case cases[] = {
        {59 * Second, "just now"},  {-3 * Hour, "just now"},
        {60 * Second, "1 min ago"}, {59 * Minute + 59 * Second, "59 min ago"},
        {Hour, "1 h ago"},          {23 * Hour + 59 * Minute, "23 h ago"},
        {Day, "1 d ago"},           {6 * Day + 23 * Hour, "6 d ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicePresence::LastSeen(Before(Noon, c.elapsed), Noon), c.text) << c.elapsed;

    const DateTimeOffset weekAgo = Before(Noon, 7 * Day);
    EXPECT_TRUE(DevicePresence::LastSeen(weekAgo, Noon).startsWith("on "));
}

TEST(DevicePresence, OffsetsCountOnlyAsTheInstantTheyName)
{
    EnglishAfterwards restore;
    CurrentLanguage::Apply(AppLanguage::English());
    // 11:30 at +02:00 is 09:30 UTC: two and a half hours before noon UTC.
    const DateTimeOffset lastSeen = *DateTimeOffset::FromParts(2026, 6, 15, 11, 30, 0, 0, 120);
    EXPECT_EQ(DevicePresence::LastSeen(lastSeen, Noon), "2 h ago");
}

TEST(DevicePresence, DatesUseEachLanguagesOwnShortPattern)
{
    EnglishAfterwards restore;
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
        const QLocale culture = CurrentLanguage::FormatLocale();
        const QString expected = culture.toString(QDate(2026, 6, 7), QLocale::ShortFormat);
        EXPECT_NE(expected, QLocale::c().toString(QDate(2026, 6, 7), QLocale::ShortFormat));
        const QString onDate = DevicePresence::LastSeen(weekAgo, Noon);
        EXPECT_TRUE(onDate.endsWith(expected))
            << c.language->Tag().toStdString() << ": " << onDate.toStdString();
        if (culture.name().endsWith(QLatin1String("_CH"))) {
            EXPECT_EQ(onDate, c.onDate) << culture.name().toStdString();
        }
        const QString exact = DevicePresence::LastSeenExact(weekAgo);
        EXPECT_TRUE(exact.contains(expected)) << exact.toStdString();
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
    const DeviceDto idle = Device(std::nullopt, me);
    const DeviceDto mine = Device(request, me);
    const DeviceDto theirs = Device(request, other);
    const DeviceDto nobody = Device(request, std::nullopt);
    EXPECT_EQ(DeviceSessionActions::For(&idle, me), DeviceSessionAction::None);
    EXPECT_EQ(DeviceSessionActions::For(&mine, me), DeviceSessionAction::OwnSession);
    EXPECT_EQ(DeviceSessionActions::For(&theirs, me), DeviceSessionAction::OtherSession);
    EXPECT_EQ(DeviceSessionActions::For(&nobody, me), DeviceSessionAction::OtherSession);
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
    EXPECT_TRUE(ElevationOffers::CanRequestAdmin(true, granted, QString()));
    EXPECT_TRUE(ElevationOffers::CanRequestAdmin(true, granted, "denied"));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, granted, "elevating"));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, granted, "requested"));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, granted, "installed"));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(false, granted, QString()));
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, "Granted", QString())) << "states compare exactly";
    EXPECT_FALSE(ElevationOffers::CanRequestAdmin(true, QString(), QString()));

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
    const std::int64_t reloadStarted = versions.Counter();
    versions.Received(during);
    EXPECT_EQ(versions.Counter(), 2);
    EXPECT_FALSE(versions.ReceivedAfter(before, reloadStarted)) << "takes the reloaded state";
    EXPECT_TRUE(versions.ReceivedAfter(during, reloadStarted)) << "keeps its pushed state";
    EXPECT_FALSE(versions.ReceivedAfter(untouched, reloadStarted));
    versions.Received(before);
    EXPECT_TRUE(versions.ReceivedAfter(before, reloadStarted)) << "a newer receipt replaces the older";
}

TEST(MicrophoneAtStart, AppliesOnceAfterTheControlWasShown)
{
    bool option = true;
    MicrophoneAtStart rule([&option] { return option; });
    EXPECT_FALSE(rule.TryApply()) << "the control was never shown";
    rule.ShownCount = 1;
    EXPECT_TRUE(rule.TryApply());
    EXPECT_FALSE(rule.TryApply()) << "spent for the life of the chat";

    option = false;
    MicrophoneAtStart off([&option] { return option; });
    off.ShownCount = 2;
    EXPECT_FALSE(off.TryApply());
    option = true;
    EXPECT_FALSE(off.TryApply()) << "consumed even though the option was off";

    MicrophoneAtStart none;
    none.ShownCount = 1;
    EXPECT_FALSE(none.TryApply());
}
