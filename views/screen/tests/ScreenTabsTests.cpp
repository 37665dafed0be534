// The open tabs: opening, selecting and closing, with the selection that follows and the events raised.
#include "views/screen/ScreenTabs.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Tarnivex::Views::ScreenTabs;
using Tarnivex::Views::ScreenTabSelection;

namespace {

struct Tab {
    int id;
};
using Selection = ScreenTabSelection<Tab>;

// Records each selection event in order, so a test can compare the whole history. The handler
// captures this, so an instance must stay where it was built.
struct Tabs {
    Tabs()
    {
        subscription = tabs.SelectionChanged.Subscribe([this](const Selection& s) { events.push_back(s); });
    }
    // Members are destroyed in reverse order: the subscription goes first, while the list its
    // handler writes to and the tabs it listens to still exist.
    ScreenTabs<Tab> tabs;
    std::vector<Selection> events;
    Tarnivex::Core::Subscription subscription;
};

} // namespace

TEST(ScreenTabs, OpeningAddsOnceSelectsAndRaisesOnlyForARealChange)
{
    Tabs t;
    Tab a{1}, b{2};
    EXPECT_TRUE(t.tabs.Open(&a));
    EXPECT_TRUE(t.tabs.Open(&b));
    EXPECT_FALSE(t.tabs.Open(&a)); // already open: kept in place, selected again
    EXPECT_FALSE(t.tabs.Open(&a)); // the selected one: no event
    EXPECT_EQ(t.tabs.Items(), (std::vector<Tab*>{&a, &b}));
    EXPECT_EQ(t.tabs.Selected(), &a);
    // Each pair is previous, then current. Four opens give three events, as the last one finds its
    // tab already selected.
    EXPECT_EQ(t.events, (std::vector<Selection>{{nullptr, &a}, {&a, &b}, {&b, &a}}));

    // A tab that was never opened is ignored: had it been selected, going to it and back to a
    // would have made five events.
    Tab stranger{3};
    t.tabs.Select(&stranger);
    t.tabs.Select(&a);
    EXPECT_EQ(t.events.size(), 3u);
    EXPECT_FALSE(t.tabs.Close(&stranger));
}

TEST(ScreenTabs, ClosingTheSelectedTabSelectsTheOneInItsPlaceOrTheNewLastOrNone)
{
    Tab a{1}, b{2}, c{3};
    struct Case {
        const char* name;
        std::vector<Tab*> open; // the last opened is selected
        Tab* select;
        Tab* close;
        Tab* selected;
        // Empty when closing must leave the selection alone and raise nothing.
        std::optional<Selection> event;
    };
    const Case cases[] = {
        {"selected middle", {&a, &b, &c}, &b, &b, &c, Selection{&b, &c}},
        {"selected last", {&a, &b, &c}, &c, &c, &b, Selection{&c, &b}},
        {"only", {&a}, &a, &a, nullptr, Selection{&a, nullptr}},
        {"not selected", {&a, &b, &c}, &c, &a, &c, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Tabs t;
        for (Tab* tab : k.open)
            t.tabs.Open(tab);
        t.tabs.Select(k.select);
        // Drops the events of opening and selecting, so what remains comes from Close alone.
        t.events.clear();
        EXPECT_TRUE(t.tabs.Close(k.close));
        EXPECT_EQ(t.tabs.Selected(), k.selected);
        if (k.event)
            EXPECT_EQ(t.events, std::vector<Selection>{*k.event});
        else
            EXPECT_TRUE(t.events.empty());
    }
}

TEST(ScreenTabs, AMissingItemIsRefusedAndSelectionsCompareByValue)
{
    ScreenTabs<Tab> tabs;
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { tabs.Open(nullptr); }, [&] { tabs.Select(nullptr); }, [&] { tabs.Close(nullptr); }}) {
        try {
            call();
            // Reached only when the call did not throw; it is not fatal, so the remaining calls
            // are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const Tarnivex::Core::ArgumentError& e) {
            EXPECT_EQ(e.Parameter(), "item");
        }
    }
    Tab a{1}, b{2};
    // Equal pairs must also hash alike to merge, and order counts: a to b twice and b to a once
    // leave two.
    const std::unordered_set<Selection> set{{&a, &b}, {&a, &b}, {&b, &a}};
    EXPECT_EQ(set.size(), 2u);
    // A null tab prints as nothing, hence the two spaces before the brace.
    EXPECT_EQ(Selection({nullptr, nullptr}).ToString(), u"ScreenTabSelection { Previous = , Current =  }"_qs);
}
