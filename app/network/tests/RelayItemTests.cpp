/*
 * Checks how a relay item turns an optional status record and a list of probe results into display
 * values. The first test varies the fill and the online state and passes no probes; the second
 * passes probes and no record, so each source is seen on its own. Two local builders fix the
 * fields that don't matter to a case. Both tests register the console texts before any label is
 * compared.
 */
#include "app/network/RelayItem.h"

#include "localization/ConsoleTexts.h"
#include "localization/NetworkTexts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnivex;
using Localization::NetworkTexts;
using Transport::RelayCheck;
using Transport::RelayCheckOutcome;

namespace {

Contracts::RelayStatusDto Relay(std::optional<bool> online, std::optional<double> fill)
{
    return Contracts::RelayStatusDto(QStringLiteral("relay-1.example.org"), online, 3,
                                     Contracts::MakeList<QString>({}), fill);
}

// Succeeded is derived from the outcome, so a test can't build a check whose two fields disagree.
RelayCheck Check(const char* kind, RelayCheckOutcome outcome, std::optional<QString> detail = std::nullopt,
                 std::optional<QString> address = std::nullopt)
{
    RelayCheck check;
    check.Kind = QString::fromLatin1(kind);
    check.Host = QStringLiteral("127.0.0.1:3478");
    check.Outcome = outcome;
    check.Succeeded = outcome == RelayCheckOutcome::Reachable;
    check.Detail = std::move(detail);
    check.Address = std::move(address);
    // The second test expects localized texts built from outcome, detail and address, so this raw
    // message must not surface in the messages it compares.
    check.Message = QStringLiteral("message of the probe");
    // 12,500 microseconds are 12.5 ms, and the label is expected to read "13 ms": the half rounds
    // up instead of being cut to 12.
    check.Elapsed = std::chrono::microseconds(12'500);
    return check;
}

} // namespace

TEST(RelayItemTest, LoadBarsTipsAndServerStates)
{
    Localization::ConsoleTexts::Register();
    struct Case {
        std::optional<double> fill;
        bool bar;
        double width;
        bool high;
        std::optional<QString> tip;
    };
    // The expected width is the fill limited to 0..1 times 120: 0.5 gives 60, 0.7 gives 84 and 1.3
    // stops at 120. A fill of 0.01 would give 1.2 but is raised to 4, while an exact zero stays at
    // 0. Negative and NaN fills count as empty yet keep their bar; a missing fill has neither bar
    // nor tip.
    const Case cases[] = {
        {0.2, true, 24, false, NetworkTexts::LoadLowTip()},
        {0.01, true, 4, false, NetworkTexts::LoadLowTip()},
        {0.0, true, 0, false, NetworkTexts::LoadLowTip()},
        {0.5, true, 60, false, NetworkTexts::LoadMediumTip()},
        {0.7, true, 84, true, NetworkTexts::LoadHighTip()},
        {1.3, true, 120, true, NetworkTexts::LoadFullTip()},
        {-2.0, true, 0, false, NetworkTexts::LoadLowTip()},
        {std::nan(""), true, 0, false, NetworkTexts::LoadLowTip()},
        {std::nullopt, false, 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const App::RelayItem item(Relay(true, c.fill), {}, nullptr);
        EXPECT_EQ(item.HasLoadBar(), c.bar);
        // The fill is printed on failure to tell the cases apart; -1 stands for the missing one.
        EXPECT_DOUBLE_EQ(item.LoadBarWidth(), c.width) << c.fill.value_or(-1);
        EXPECT_EQ(item.IsLoadHigh(), c.high) << c.fill.value_or(-1);
        EXPECT_EQ(item.LoadTip(), c.tip) << c.fill.value_or(-1);
    }

    const App::RelayItem unknown(Relay(std::nullopt, std::nullopt), {}, nullptr);
    EXPECT_EQ(unknown.ServerLabel(), NetworkTexts::RelayNotChecked());
    const App::RelayItem offline(Relay(false, std::nullopt), {}, nullptr);
    EXPECT_TRUE(offline.IsServerOffline());
    EXPECT_EQ(offline.ServerLabel(), NetworkTexts::RelayOffline());
    // With neither a record nor a probe there is no host to show, so the fallback name takes its
    // place.
    const App::RelayItem bare(std::nullopt, {}, nullptr);
    EXPECT_FALSE(bare.HasServerState());
    EXPECT_EQ(bare.Host(), NetworkTexts::RelayFallbackName());
}

TEST(RelayItemTest, ProbeLinesSayWhatTheCheckFound)
{
    Localization::ConsoleTexts::Register();
    const App::RelayItem item(
        std::nullopt,
        {Check("STUN", RelayCheckOutcome::Reachable, std::nullopt, QStringLiteral("203.0.113.9:4242")),
         Check("TURN", RelayCheckOutcome::AllocationRefused, QStringLiteral("599")),
         Check("TURN", RelayCheckOutcome::Reachable, QStringLiteral("50001")),
         Check("STUN", RelayCheckOutcome::UnexpectedResponse)},
        nullptr);
    EXPECT_EQ(item.Host(), QStringLiteral("127.0.0.1:3478")); // no record: the first probe's host
    // Two of the four probes failed, so one failure doesn't make the relay unreachable.
    EXPECT_TRUE(item.IsReachable());
    // An assertion that stops the test, because the lines below index into this list.
    ASSERT_EQ(item.Checks().size(), 4);
    const auto* first = qobject_cast<App::RelayCheckItem*>(item.Checks()[0]);
    EXPECT_EQ(first->Message(), NetworkTexts::StunReachable(QStringLiteral("203.0.113.9:4242")));
    EXPECT_EQ(first->Icon(), QStringLiteral("valide"));
    EXPECT_EQ(first->ElapsedLabel(), QStringLiteral("13 ms"));
    const auto* refused = qobject_cast<App::RelayCheckItem*>(item.Checks()[1]);
    EXPECT_EQ(refused->Message(), NetworkTexts::AllocationRefused(QStringLiteral("599")));
    EXPECT_EQ(refused->Icon(), QStringLiteral("fermer"));
    EXPECT_EQ(qobject_cast<App::RelayCheckItem*>(item.Checks()[3])->Message(),
              NetworkTexts::TurnUnexpectedResponse(QString()));
}
