// The side menu's count badges at their edges.
#include "views/home/CountBadge.h"

#include <gtest/gtest.h>

using Tarnivex::Workspace::CountBadge;

// Pins the label's edges: no label at zero or below, the plain number up to 99, and "99+" from 100
// on, however large.
TEST(CountBadge, LabelAtItsEdges)
{
    EXPECT_EQ(CountBadge::Label(-3), std::nullopt);
    EXPECT_EQ(CountBadge::Label(0), std::nullopt);
    EXPECT_EQ(CountBadge::Label(7), QString("7"));
    EXPECT_EQ(CountBadge::Label(99), QString("99"));
    EXPECT_EQ(CountBadge::Label(100), QString("99+"));
    EXPECT_EQ(CountBadge::Label(12'000), QString("99+"));
}
