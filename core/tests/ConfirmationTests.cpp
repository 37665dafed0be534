// The two-click confirmation of a dangerous button: the clock rule and its observable model.
#include "core/Confirmation.h"
#include "core/TwoStepConfirmation.h"

#include "ManualTimeSource.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using Kestova::Testing::ManualTimeSource;
using Tarnivex::Core::Confirmation;
using Tarnivex::Core::TwoStepConfirmation;

using namespace std::chrono_literals;

TEST(TwoStepConfirmation, SecondClickConfirmsOnlyWithinFiveSeconds)
{
    ManualTimeSource time;
    TwoStepConfirmation rule(time);
    EXPECT_FALSE(rule.Click());
    EXPECT_TRUE(rule.IsArmed());
    // 4.9 s is still inside the window. The confirming click also disarms, so the click after it
    // starts a new round.
    time.Advance(4900ms);
    EXPECT_TRUE(rule.Click());
    EXPECT_FALSE(rule.IsArmed());

    EXPECT_FALSE(rule.Click());
    time.Advance(5100ms);
    EXPECT_FALSE(rule.IsArmed());
    EXPECT_FALSE(rule.Click()) << "a late second click arms again";
    EXPECT_TRUE(rule.IsArmed());

    // The rule is armed here by the late click; without the reset the next click would confirm.
    rule.Reset();
    EXPECT_FALSE(rule.Click()) << "after a reset the first click only arms";
}

TEST(Confirmation, ArmedLookEndsWithTheWindowAndDisarmClearsIt)
{
    ManualTimeSource time;
    Confirmation confirmation(time, nullptr);
    // Attached before the first click, since the count of 7 covers the whole test: armed, timed
    // out, armed, confirmed, armed, Disarm, armed.
    QSignalSpy armed(&confirmation, &Confirmation::isArmedChanged);
    EXPECT_FALSE(confirmation.Click());
    EXPECT_TRUE(confirmation.IsArmed());
    time.Advance(4900ms);
    EXPECT_TRUE(confirmation.IsArmed());
    // 4900 + 100 ms lands exactly on 5 s: the window is already over at its limit, not just after
    // it.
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
    // The second click armed at 5 s, so its window runs to 10 s; at 9 s the next click must still
    // confirm.
    time.Advance(4000ms);
    EXPECT_TRUE(confirmation.IsArmed());
    EXPECT_TRUE(confirmation.Click());
}
