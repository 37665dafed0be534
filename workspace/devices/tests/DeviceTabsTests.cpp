// The technician's device tabs against the server double: the strip's actions, filing, limits and the merge.
#include "DevicesTestFixture.h"

#include "workspace/devices/DeviceTabChoice.h"
#include "workspace/devices/DeviceTabViewModel.h"

#include "contracts/Routes.h"

namespace Kestova::Testing::Devices {
namespace {

using Tarnivex::Contracts::DeviceTabsApi;
using Tarnivex::Workspace::DeviceTabChoice;
using Tarnivex::Workspace::DeviceTabViewModel;

// The section's tab actions run against the server double, and the resulting strip is read back as
// names, counts, labels and selection. The All tab sits at index 0 of the strip and exists without
// the server, so the technician's own tabs start at 1. Actions that change tabs are awaited before
// the strip is read, and deletion takes two calls within the arming time of the manual clock. The
// helpers read the fixture's section pointer, so Section() has to be called before them.
constexpr auto TabsPath = "/api/app/v1/me/device-tabs";

class DeviceTabsTest : public DevicesTest {
protected:
    DeviceTabViewModel* Tab(int index) { return section->Tabs()->As<DeviceTabViewModel>(index); }

    QStringList TabNames()
    {
        QStringList names;
        for (int i = 0; i < section->Tabs()->Size(); ++i)
            names.append(Tab(i)->Name());
        return names;
    }

    // The boxes of a row leave out All, so they run one behind the strip: choice 0 belongs to
    // Tab(1), choice 1 to Tab(2).
    DeviceTabChoice* Choice(const QUuid& device, int index)
    {
        return section->Find(device)->TabChoices()->As<DeviceTabChoice>(index);
    }

    // A plain function that passes on the section's task. The name is set at once, as typing would
    // do, and the creation reads it from the section.
    QCoro::Task<> Create(const QString& name)
    {
        section->SetNewTabName(name);
        return section->CreateTabAsync();
    }
};

TEST_F(DeviceTabsTest, AServerWithoutTabsLeavesOnlyAllWithoutAnError)
{
    auto& devices = Section();
    // The 404 hits one request. The first load therefore sees a server that does not know tabs,
    // which is a normal state and no error, and the second load finds them.
    server().FailNext(QString::fromLatin1(TabsPath), 404, u"not_found"_qs);
    Await(devices.ReloadTabsAsync());
    EXPECT_FALSE(devices.TabsAvailable());
    EXPECT_FALSE(devices.HasError());
    EXPECT_EQ(TabNames(), QStringList{u"All"_qs});
    EXPECT_EQ(devices.SelectedTab(), devices.AllTab());
    Await(devices.ReloadTabsAsync());
    EXPECT_TRUE(devices.TabsAvailable());
}

TEST_F(DeviceTabsTest, CreatingFromTheStripSelectsAndFromARowFilesAndKeepsTheSelection)
{
    DeviceRecord a{.Name = u"A"_qs};
    DeviceRecord b{.Name = u"B"_qs};
    Add(a);
    Add(b);
    auto& devices = Section();
    Await(devices.ReloadAsync());
    Await(devices.ReloadTabsAsync());
    EXPECT_FALSE(devices.IsTabEmpty()) << "All is selected";

    Await(Create(u"   "_qs));
    EXPECT_EQ(Count("POST", QString::fromLatin1(TabsPath)), 0) << "a name of spaces creates nothing";
    EXPECT_FALSE(devices.HasError());

    // The new tab comes back trimmed, is selected and holds no computer, so the filtered list is
    // empty although two computers are loaded.
    Await(Create(u"  Serveurs "_qs));
    EXPECT_EQ(TabNames(), QStringList({u"All"_qs, u"Serveurs"_qs}));
    EXPECT_EQ(devices.SelectedTab(), Tab(1));
    EXPECT_TRUE(Tab(1)->IsSelected());
    EXPECT_FALSE(devices.AllTab()->IsSelected());
    EXPECT_TRUE(devices.NewTabName().isEmpty());
    EXPECT_TRUE(devices.IsTabEmpty());
    EXPECT_EQ(Shown(), QStringList());

    devices.Find(a.Id)->SetNewTabName(u" Compta "_qs);
    Await(devices.CreateTabWithDeviceCommand()->RunAsync(devices.Find(a.Id)));
    EXPECT_EQ(TabNames(), QStringList({u"All"_qs, u"Serveurs"_qs, u"Compta"_qs}));
    EXPECT_EQ(devices.SelectedTab()->Name(), u"Serveurs") << "a row's new tab keeps the selection";
    EXPECT_EQ(Tab(2)->Count(), 1);
    EXPECT_TRUE(devices.Find(a.Id)->NewTabName().isEmpty());
    // Choice 1 is Compta, the tab made from this row; choice 0 would be Serveurs.
    EXPECT_TRUE(Choice(a.Id, 1)->IsChecked());
    EXPECT_FALSE(Choice(b.Id, 1)->IsChecked());
    EXPECT_EQ(devices.Find(a.Id)->TabChoices()->Size(), 2) << "no box for All";
}

TEST_F(DeviceTabsTest, FilingAlwaysReloadsSoAFailedFilingIsUndone)
{
    DeviceRecord a{.Name = u"A"_qs};
    Add(a);
    auto& devices = Section();
    Await(devices.ReloadAsync());
    Await(Create(u"Serveurs"_qs));
    // The id is optional, and a tab made by the server has one. It is kept to build the path of
    // the failing call further down.
    const QUuid tab = *Tab(1)->Id();
    EXPECT_TRUE(devices.IsTabEmpty());

    Await(devices.FileAsync(Choice(a.Id, 0), true));
    EXPECT_TRUE(Choice(a.Id, 0)->IsChecked());
    EXPECT_EQ(Shown(), QStringList{u"A"_qs});
    EXPECT_FALSE(devices.IsTabEmpty());

    // A box that the view unchecks files the computer out; the computer leaves the filtered list only
    // after the reload.
    Choice(a.Id, 0)->SetIsChecked(false);
    EXPECT_EQ(Shown(), QStringList{u"A"_qs});
    ASSERT_TRUE(WaitUntil([&] { return Tab(1)->Count() == 0; }));
    EXPECT_EQ(Shown(), QStringList());

    // The filing fails but the reload after it succeeds. The box ends unticked as on the server,
    // and the error of the filing survives that reload.
    server().FailNext(DeviceTabsApi::TabDevicePath(tab, a.Id), 500, u"boom"_qs);
    Await(devices.FileAsync(Choice(a.Id, 0), true));
    EXPECT_FALSE(Choice(a.Id, 0)->IsChecked()) << "the reload brought the server's state back";
    EXPECT_EQ(devices.ErrorMessage(), u"The server is temporarily unavailable. Try again in a moment."_qs);
}

TEST_F(DeviceTabsTest, RenameMoveAndDelete)
{
    auto& devices = Section();
    Await(devices.ReloadAsync());
    for (const auto* name : {"Un", "Deux", "Trois"})
        Await(Create(QString::fromLatin1(name)));
    EXPECT_EQ(TabNames(), QStringList({u"All"_qs, u"Un"_qs, u"Deux"_qs, u"Trois"_qs}));
    EXPECT_FALSE(Tab(1)->CanMoveLeft());
    EXPECT_TRUE(Tab(1)->CanMoveRight());
    EXPECT_FALSE(Tab(3)->CanMoveRight());

    // The All tab has no name of its own, no place and no deletion.
    const int before = static_cast<int>(server().Requests().size());
    devices.AllTab()->SetEditName(u"Tout"_qs);
    Await(devices.RenameTabAsync(devices.AllTab()));
    Await(devices.MoveTabRightAsync(devices.AllTab()));
    Await(devices.DeleteTabAsync(devices.AllTab()));
    // An equal request count shows that the three actions on All ended before reaching the server,
    // not that it refused them.
    EXPECT_EQ(static_cast<int>(server().Requests().size()), before);
    EXPECT_EQ(devices.AllTab()->EditName(), u"All");

    Tab(1)->SetEditName(u"  Premier "_qs);
    Await(devices.RenameTabCommand()->RunAsync(Tab(1)));
    EXPECT_EQ(Tab(1)->Name(), u"Premier");
    // One character over the limit of 40.
    Tab(1)->SetEditName(QString(41, u'x'));
    Await(devices.RenameTabAsync(Tab(1)));
    EXPECT_EQ(devices.ErrorMessage(), u"Tab name empty or too long (40 characters at most)."_qs);
    EXPECT_EQ(Tab(1)->EditName(), QString(41, u'x')) << "the box keeps what was typed";

    // Kept to check identity after the move: the reload has to update and reorder the existing
    // objects, because views and the selection hold pointers to them.
    DeviceTabViewModel* first = Tab(1);
    Await(devices.MoveTabRightCommand()->RunAsync(first));
    EXPECT_EQ(TabNames(), QStringList({u"All"_qs, u"Deux"_qs, u"Premier"_qs, u"Trois"_qs}));
    EXPECT_EQ(Tab(2), first) << "the same object serves across loads";
    EXPECT_TRUE(first->CanMoveLeft());

    // Deleting another tab keeps the selection; deleting the selected one selects All.
    devices.SelectTab(Tab(3));
    Await(devices.DeleteTabAsync(Tab(1)));
    EXPECT_EQ(Tab(1)->DeleteLabel(), u"Confirm: delete tab");
    EXPECT_EQ(TabNames().size(), 4) << "the first click only arms";
    Await(devices.DeleteTabAsync(Tab(1)));
    EXPECT_EQ(TabNames(), QStringList({u"All"_qs, u"Premier"_qs, u"Trois"_qs}));
    EXPECT_EQ(devices.SelectedTab()->Name(), u"Trois");
    // This call arms the deletion of Trois and 5 s let it lapse. Of the next two calls, the first
    // therefore arms again and the second deletes, which leaves All and Premier.
    Await(devices.DeleteTabAsync(Tab(2)));
    time.Advance(std::chrono::seconds(5));
    EXPECT_EQ(Tab(2)->DeleteLabel(), u"Delete tab");
    Await(devices.DeleteTabAsync(Tab(2)));
    Await(devices.DeleteTabCommand()->RunAsync(Tab(2)));
    EXPECT_EQ(TabNames(), QStringList({u"All"_qs, u"Premier"_qs}));
    EXPECT_EQ(devices.SelectedTab(), devices.AllTab());
    EXPECT_TRUE(devices.AllTab()->IsSelected());
}

TEST_F(DeviceTabsTest, TheThirtyFirstTabIsRefused)
{
    auto& devices = Section();
    // The limit counts the technician's own tabs: 30 of them plus All make the 31 entries expected
    // below, and the refused one adds none.
    for (int i = 0; i < 30; ++i)
        Await(Create(u"Onglet "_qs + QString::number(i)));
    EXPECT_FALSE(devices.HasError());
    Await(Create(u"De trop"_qs));
    EXPECT_EQ(devices.ErrorMessage(), u"30 tabs at most: delete one before creating another."_qs);
    EXPECT_EQ(devices.Tabs()->Size(), 31);
}

} // namespace
} // namespace Kestova::Testing::Devices
