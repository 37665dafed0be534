// The home page in the real main window under Xvfb, signed in against the server double: every section
// reached by the side menu and by the keyboard, the narrow and collapsed menu, the section texts fitting
// their boxes, screenshots of every section in light and dark, and signing out.
#include "EventLoop.h"
#include "SignedInConsole.h"
#include "WaitUntil.h"
#include "app/window/HomeViewModel.h"
#include "contracts/OptionFiles.h"
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "localization/ShellTexts.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "views/home/HomeWindows.h"
#include "workspace/support/SupportPanelViewModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tarnivex_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_HomePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_WorkspacePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)

using Kestova::Testing::WaitUntil;
namespace HomeSection = Tarnivex::App::HomeSection;
using Tarnivex::App::HomeViewModel;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 30s;

const char* const SectionNames[] = {"sessionsSection", "devicesSection", "teamSection",
                                    "networkSection",  "accountSection", "optionsSection"};
const char* const NavNames[] = {"navSessions", "navDevices", "navTeam",
                                "navNetwork",  "navAccount", "navOptions"};

class HomeView : public Kestova::Testing::App::SignedInConsole {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"))
            << "runs under the test services' X display";
        SignedInConsole::SetUp();
        if (admin)
            server.State().Technicians.front().Role = u"OrganizationAdmin"_qs;
        static const bool started = [] {
            auto* app = new Tarnivex::Themes::ThemeApplication(nullptr);
            Tarnivex::Themes::ThemeManager::Current().Start(
                app, Tarnivex::Contracts::AppearanceOptions::Default());
            return true;
        }();
        Q_UNUSED(started);
        engine.addImportPath(QStringLiteral("qrc:/"));
        Tarnivex::Themes::ThemeEngine::Install(engine);
        engine.setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&window)}});
        engine.load(QUrl(QStringLiteral("qrc:/Tarnivex/App/MainWindow.qml")));
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        main = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
        ASSERT_TRUE(main);
        main->resize(1200, 760);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        navigator->Start();
        ASSERT_TRUE(WaitUntil([&] { return Home() != nullptr && Find("sideMenu") != nullptr; }, Limit));
    }

    void TearDown() override
    {
        Tarnivex::Themes::ThemeManager::Current().Change(Tarnivex::Contracts::AppearanceOptions::Default());
        SignedInConsole::TearDown();
        delete main;
        Kestova::Testing::DrainEvents();
    }

    HomeViewModel* Home() const { return qobject_cast<HomeViewModel*>(navigator->CurrentPage()); }
    QQuickItem* Find(const char* name) const
    {
        return main->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    // An item by its name among the visual children (the rows of a repeater have no object parent).
    static QQuickItem* Visual(QQuickItem* from, const QString& name)
    {
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = Visual(child, name))
                return found;
        }
        return nullptr;
    }

    bool Settled() const { return main->isExposed() && !QQuickTest::qIsPolishScheduled(main); }

    void Click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(WaitUntil([&] { return item->isVisible() && item->width() > 0 && Settled(); }, Limit))
            << item->objectName().toStdString() << " visible " << item->isVisible() << ", width "
            << item->width() << ", settled " << Settled();
        QTest::mouseClick(main, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // Every visible text inside the item: none is a catalog key left untranslated, and none is cut: an
    // elided text shows whole, and a text that neither wraps nor elides fits its box.
    void ExpectTextsFit(QQuickItem* area, const QString& where)
    {
        const auto texts = area->findChildren<QQuickItem*>();
        for (QQuickItem* item : texts) {
            if (!item->inherits("QQuickText") || !item->isVisible() || item->width() <= 0)
                continue;
            const QString text = item->property("text").toString();
            EXPECT_FALSE(text.contains(u"Texts."_qs))
                << where.toStdString() << ": untranslated " << text.toStdString();
            EXPECT_FALSE(item->property("truncated").toBool())
                << where.toStdString() << ": cut " << text.toStdString();
            if (item->property("wrapMode").toInt() == 0 && item->property("elide").toInt() == 0)
                EXPECT_LE(item->property("contentWidth").toReal(), item->width() + 1)
                    << where.toStdString() << ": clipped " << text.toStdString();
        }
    }

    static bool Near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    }

    QImage Grab()
    {
        (void)WaitUntil([&] { return Settled(); }, Limit);
        return main->grabWindow();
    }

    void Save(const QImage& image, const QString& name)
    {
        const QString folder = qEnvironmentVariable(
            "KESTOVA_SCREENSHOT_DIR", QDir::temp().absoluteFilePath(u"kestova-home-screenshots"_qs));
        QDir().mkpath(folder);
        image.save(folder + u'/' + name + u".png"_qs);
    }

    QQmlApplicationEngine engine;
    QQuickWindow* main = nullptr;
    bool admin = false;
};

class HomeViewOfAnAdministrator : public HomeView {
protected:
    void SetUp() override
    {
        admin = true;
        HomeView::SetUp();
    }
};

TEST_F(HomeView, EverySectionIsReachedByTheMenuAndItsTextsFit)
{
    for (int section = 0; section < 6; ++section) {
        Click(Find(NavNames[section]));
        ASSERT_TRUE(WaitUntil([&] { return Home()->Section() == section; }, Limit)) << NavNames[section];
        for (int other = 0; other < 6; ++other)
            EXPECT_EQ(Find(SectionNames[other])->isVisible(), other == section) << SectionNames[other];
        EXPECT_EQ(Find("sectionTitle")->property("text").toString(), Home()->SectionTitle());
        EXPECT_EQ(Find("newCode")->isVisible(), section == HomeSection::Sessions);
        ExpectTextsFit(Find(SectionNames[section]), QString::fromLatin1(SectionNames[section]));
    }
    // The status bar's chips lead to the network section.
    Click(Find("navSessions"));
    Click(Find("serverChip"));
    EXPECT_TRUE(WaitUntil([&] { return Home()->IsNetwork(); }, Limit));
}

TEST_F(HomeView, ANewCodeShowsAsARowThatItsEndButtonCancels)
{
    Click(Find("newCode"));
    ASSERT_TRUE(WaitUntil([&] { return Home()->Support()->RequestCount() == 1; }, Limit));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (row = Visual(Find("sessionsSection"), u"request0"_qs)) != nullptr; }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return Settled() && row->height() > 0; }, Limit));
    ExpectTextsFit(Find("sessionsSection"), u"a pending code"_qs);
    EXPECT_FALSE(Visual(row, u"viewScreen"_qs)->isVisible()) << "no screen before the customer connects";
    // The end button is in the row's actions menu.
    Click(Visual(row, u"moreActions"_qs));
    Click(row->findChild<QQuickItem*>(u"endRequest"_qs));
    EXPECT_TRUE(WaitUntil([&] { return Home()->Support()->RequestCount() == 0; }, Limit))
        << "a code ends at once";
}

TEST_F(HomeView, KeyboardReachesTheSections)
{
    QQuickItem* options = Find("navOptions");
    ASSERT_TRUE(options);
    options->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(main, Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return Home()->IsOptions(); }, Limit));
    // Shift+Tab goes back up the menu, to the Account item, and Enter opens it.
    QTest::keyClick(main, Qt::Key_Backtab);
    QTest::keyClick(main, Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return Home()->IsAccount(); }, Limit));
}

TEST_F(HomeView, TheMenuCollapsesWhenNarrowAndTheToggleHoldsUntilTheWidthCrossesBack)
{
    QQuickItem* menu = Find("sideMenu");
    ASSERT_TRUE(WaitUntil([&] { return Settled() && menu->width() == 236; }, Limit));
    main->setMinimumWidth(0);
    main->resize(990, 760);
    ASSERT_TRUE(WaitUntil([&] { return Home()->IsSidebarCollapsed() && menu->width() == 68; }, Limit));
    EXPECT_FALSE(Find("navSessions")->findChild<QQuickItem*>(u"navLabel"_qs)->isVisible());
    Click(Find("sidebarToggle"));
    ASSERT_TRUE(WaitUntil([&] { return !Home()->IsSidebarCollapsed() && menu->width() == 236; }, Limit));
    EXPECT_TRUE(Home()->IsNarrow()) << "window " << main->width();
    Click(Find("sidebarToggle"));
    ASSERT_TRUE(WaitUntil([&] { return Home()->IsSidebarCollapsed(); }, Limit));
    main->resize(1200, 760);
    EXPECT_TRUE(WaitUntil([&] { return !Home()->IsSidebarCollapsed() && menu->width() == 236; }, Limit))
        << "window " << main->width() << ", page narrow " << Home()->IsNarrow() << ", collapsed "
        << Home()->IsSidebarCollapsed() << ", menu " << menu->width();
}

TEST_F(HomeView, ScreenshotsOfEverySectionInEveryThemeLightAndDark)
{
    using Tarnivex::Contracts::AppearanceOptions;
    using Tarnivex::Contracts::ThemeBrightness;
    using Tarnivex::Contracts::ThemeFamily;
    const std::pair<ThemeFamily, const char*> families[] = {{ThemeFamily::Classic, "classic"},
                                                            {ThemeFamily::Kestova, "kestova"},
                                                            {ThemeFamily::Signal, "signal"},
                                                            {ThemeFamily::Workshop, "workshop"},
                                                            {ThemeFamily::Contrast, "contrast"}};
    for (const auto& [family, familyName] : families) {
        int lightness[2] = {0, 0};
        for (const ThemeBrightness brightness : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
            const bool dark = brightness == ThemeBrightness::Dark;
            Tarnivex::Themes::ThemeManager::Current().Change(AppearanceOptions(family, brightness));
            for (int section = 0; section < 6; ++section) {
                Home()->showSection(section);
                const QImage shot = Grab();
                ASSERT_FALSE(shot.isNull());
                const QString name = QString::fromLatin1(SectionNames[section]) + u'-' +
                                     QString::fromLatin1(familyName) + (dark ? u"-dark"_qs : u"-light"_qs);
                Save(shot, name);
                // The side menu and the content panel are painted in their theme's colours.
                const QColor side = shot.pixelColor(QPoint(6, shot.height() / 2));
                const QColor content =
                    shot.pixelColor(QPoint(int(Find("sideMenu")->width()) + 10, shot.height() - 60));
                EXPECT_TRUE(Near(side, Find("sideMenu")->property("color").value<QColor>()))
                    << name.toStdString();
                EXPECT_TRUE(Near(content, Find("contentPanel")->property("color").value<QColor>()))
                    << name.toStdString();
                if (section == 0)
                    lightness[dark ? 1 : 0] = content.lightness();
                ExpectTextsFit(Find(SectionNames[section]), name);
            }
        }
        EXPECT_LT(lightness[1], lightness[0])
            << familyName << ": the dark content is darker than the light one";
    }
}

TEST_F(HomeView, EverySectionInTheFourLanguages)
{
    using Tarnivex::Localization::AppLanguage;
    using Tarnivex::Localization::CurrentLanguage;
    const std::pair<const AppLanguage*, const char*> languages[] = {{&AppLanguage::English(), "en"},
                                                                    {&AppLanguage::French(), "fr"},
                                                                    {&AppLanguage::German(), "de"},
                                                                    {&AppLanguage::Italian(), "it"}};
    for (const auto& [language, tag] : languages) {
        CurrentLanguage::Apply(*language);
        for (int section = 0; section < 6; ++section) {
            Home()->showSection(section);
            const QString name = QString::fromLatin1(SectionNames[section]) + u'-' + QString::fromLatin1(tag);
            EXPECT_EQ(Find("sectionTitle")->property("text").toString(), Home()->SectionTitle()) << tag;
            const QImage shot = Grab();
            ASSERT_FALSE(shot.isNull());
            Save(shot, name);
            ExpectTextsFit(Find(SectionNames[section]), name);
            ExpectTextsFit(Find("sideMenu"), name + u" menu"_qs);
        }
    }
    CurrentLanguage::Apply(AppLanguage::English());
}

TEST_F(HomeView, TheAccountSectionShowsTheTechnicianAndOpensTheNotices)
{
    Click(Find("navAccount"));
    QQuickItem* licences = Find("accountSection")->findChild<QQuickItem*>(u"thirdPartyLicenses"_qs);
    ASSERT_TRUE(licences);
    EXPECT_EQ(licences->property("text").toString(), u"Third-party licenses"_qs);
    QQuickItem* title = Find("accountSection")->findChild<QQuickItem*>(u"cardTitle"_qs);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), server.State().Technicians.front().DisplayName);
    Click(licences);
    QQuickItem* page = Find("frame")->parentItem();
    ASSERT_TRUE(WaitUntil(
        [&] { return qvariant_cast<QQuickWindow*>(page->property("noticesWindow")) != nullptr; }, Limit));
    qvariant_cast<QQuickWindow*>(page->property("noticesWindow"))->close();
}

TEST_F(HomeViewOfAnAdministrator, TheAccessGroupsWindowOpensOnceAndAnewAfterItClosed)
{
    Click(Find("navDevices"));
    auto* windows = main->findChild<Tarnivex::Home::HomeWindows*>(u"homeWindows"_qs);
    ASSERT_TRUE(windows);
    QQuickItem* button = Find("devicesSection")->findChild<QQuickItem*>(u"accessGroups"_qs);
    Click(button);
    ASSERT_TRUE(WaitUntil([&] { return windows->AccessWindow() != nullptr; }, Limit));
    QPointer<QQuickWindow> first = windows->AccessWindow();
    EXPECT_EQ(first->transientParent(), main) << "owned by the main window";
    EXPECT_TRUE(QTest::qWaitForWindowExposed(first));
    main->requestActivate();
    Click(button);
    EXPECT_EQ(windows->AccessWindow(), first.data()) << "asking again brings the open one forward";
    first->close();
    ASSERT_TRUE(WaitUntil(
        [&] { return windows->AccessWindow() == nullptr && Home()->Devices()->AccessModel() == nullptr; },
        Limit));
    Click(button);
    ASSERT_TRUE(WaitUntil([&] { return windows->AccessWindow() != nullptr; }, Limit));
    EXPECT_NE(windows->AccessWindow(), first.data()) << "a new window on a fresh access model";
    windows->AccessWindow()->close();
}

TEST_F(HomeView, SignOutFromTheMenuShowsTheSignInPage)
{
    // The connecting page that came first has a sign-out button of its own: the side menu's is the one.
    QQuickItem* button = Find("sideMenu")->findChild<QQuickItem*>(u"signOut"_qs);
    Click(button);
    EXPECT_TRUE(WaitUntil([&] { return Home() == nullptr && Find("sideMenu") == nullptr; }, Limit))
        << "home " << (Home() != nullptr) << ", signing out " << (Home() && Home()->IsSigningOut())
        << ", menu " << (Find("sideMenu") != nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !navigator->IsSigningOut(); }, Limit))
        << "the stored chats are deleted";
}

// Team section.

class HomeViewTeam : public HomeView {
protected:
    // A member row and what it holds; entering the section loads the team, and the rows follow what the
    // double answered last.
    QQuickItem* Row(int index) const
    {
        return Visual(Find("teamSection"), u"teamMember"_qs + QString::number(index));
    }
    QQuickItem* InRow(int index, const char* name) const
    {
        QQuickItem* row = Row(index);
        return row ? Visual(row, QString::fromLatin1(name)) : nullptr;
    }
    std::string TextIn(int index, const char* name) const
    {
        QQuickItem* item = InRow(index, name);
        return item ? item->property("text").toString().toStdString() : "(none)";
    }
    // The tool tip that the item declares (its attached object hangs on the item).
    static std::string TipOf(QQuickItem* item)
    {
        for (QObject* child : item->children())
            if (child->inherits("QQuickToolTipAttached"))
                return child->property("text").toString().toStdString();
        return "(none)";
    }
    // The thickness of the rule along the top of a row's frame.
    qreal TopRule(int index) const
    {
        const QVariant thickness = InRow(index, "rowFace")->property("thickness");
        return thickness.canConvert<QJSValue>()
                   ? qvariant_cast<QJSValue>(thickness).property(u"top"_qs).toNumber()
                   : thickness.toMap().value(u"top"_qs).toReal();
    }
    void ShowTeam()
    {
        Click(Find("navTeam"));
        ASSERT_TRUE(WaitUntil([&] { return Home()->IsTeam() && Row(4) != nullptr && Settled(); }, Limit));
    }
};

// What a technician reads of each colleague: the presence dot following online and support sessions, the
// sessions badge beside the name, the role and e-mail line, and the state both as text and as the avatar's
// tip; the first row has no rule under the card header, the later ones do.
TEST_F(HomeViewTeam, EachRowShowsPresenceSessionsRoleEmailAndState)
{
    auto& technicians = server.State().Technicians;
    technicians[1].Assistances = 1;
    technicians[2].Online = false;
    technicians[2].Assistances = 2;
    ShowTeam();
    ASSERT_TRUE(WaitUntil([&] { return TextIn(2, "memberState") == "Offline"; }, Limit));

    const struct {
        const char* name;
        const char* detail;
        const char* presence;
        const char* badge; // null: no badge
        const char* state;
    } rows[] = {
        {"Claire Martin (you)", "Technician  ·  claire@kestova.test", "presence online", nullptr, "Online"},
        {"Hugo Bernard", "Technician  ·  hugo@kestova.test", "presence online session",
         "In a support session", "Online"},
        {"Léa Dubois", "Technician  ·  lea@kestova.test", "presence session",
         "2 support sessions in progress", "Offline"},
        {"Marc Petit", "Technician · Directory  ·  ACME\\marc", "presence online", nullptr, "Online"},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        for (const char* part : {"presence", "assistancesBadge", "memberAvatar", "rowFace"})
            ASSERT_TRUE(InRow(i, part)) << part;
        EXPECT_EQ(TextIn(i, "memberName"), row.name);
        EXPECT_EQ(TextIn(i, "memberDetail"), row.detail);
        EXPECT_EQ(InRow(i, "presence")->property("classes").toString().toStdString(), row.presence);
        EXPECT_EQ(InRow(i, "assistancesBadge")->isVisible(), row.badge != nullptr);
        if (row.badge)
            EXPECT_EQ(TextIn(i, "assistancesLabel"), row.badge);
        EXPECT_EQ(TextIn(i, "memberState"), row.state);
        EXPECT_EQ(TipOf(InRow(i, "memberAvatar")), row.state);
        EXPECT_EQ(TopRule(i), i == 0 ? 0.0 : 1.0);
    }
    // A dot of the avatar's own size and place: it overhangs the bottom-right corner by 3.
    QQuickItem* avatar = InRow(0, "memberAvatar");
    QQuickItem* dot = InRow(0, "presence");
    EXPECT_EQ(dot->width(), 11.0);
    EXPECT_EQ(dot->x() + dot->width(), avatar->width() + 3);
    EXPECT_EQ(dot->y() + dot->height(), avatar->height() + 3);
    ExpectTextsFit(Find("teamSection"), u"teamSection with sessions"_qs);
    Save(Grab(), u"teamSection-sessions"_qs); // for the reader of the test's output
}

// A long name and a long role and e-mail line are cut inside the middle column; the avatar and the state
// keep their widths and the row stays inside the card.
TEST_F(HomeViewTeam, LongTextsAreCutInsideTheMiddleColumn)
{
    auto& member = server.State().Technicians[4];
    member.DisplayName = u"Nina "_qs + QString(u"Roux-"_qs).repeated(60);
    member.Email = QString(u"nina.roux"_qs).repeated(30) + u"@kestova.test"_qs;
    member.Assistances = 3;
    ShowTeam();
    ASSERT_TRUE(
        WaitUntil([&] { return TextIn(4, "assistancesLabel") == "3 support sessions in progress"; }, Limit));
    ASSERT_TRUE(WaitUntil([&] { return Settled(); }, Limit));
    EXPECT_TRUE(InRow(4, "memberName")->property("truncated").toBool());
    EXPECT_TRUE(InRow(4, "memberDetail")->property("truncated").toBool());
    QQuickItem* state = InRow(4, "memberState");
    EXPECT_GE(state->width(), state->property("contentWidth").toReal());
    EXPECT_EQ(InRow(4, "memberAvatar")->width(), InRow(0, "memberAvatar")->width());
    const qreal right = Row(4)->mapToItem(Find("teamCard"), QPointF(Row(4)->width(), 0)).x();
    EXPECT_LE(state->mapToItem(Find("teamCard"), QPointF(state->width(), 0)).x(), right);
    EXPECT_LE(right, Find("teamCard")->width() + 8.5)
        << "the row's frame overhangs the card by its margin only";
    // The badge no longer fits beside the cut name: it stands under it.
    QQuickItem* badge = InRow(4, "assistancesBadge");
    EXPECT_TRUE(badge->isVisible());
    EXPECT_GT(badge->y(), InRow(4, "memberName")->y());
    Save(Grab(), u"teamSection-long"_qs);
}

// A failed load shows the reason in the card's alert and keeps the rows; coming back to the section loads
// again and the alert goes.
TEST_F(HomeViewTeam, AFailedLoadShowsItsAlertAndKeepsTheRows)
{
    ShowTeam();
    QQuickItem* banner = Find("teamError");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    server.FailNext(u"/api/app/v1/team"_qs, 404, u"not_found"_qs);
    Click(Find("navSessions"));
    Click(Find("navTeam"));
    ASSERT_TRUE(WaitUntil([&] { return banner->isVisible(); }, Limit));
    EXPECT_EQ(banner->property("classes").toString().toStdString(), "alert");
    EXPECT_EQ(Visual(banner, u"bannerText"_qs)->property("text").toString().toStdString(),
              "The server does not know this section yet: it will come with its next update.");
    EXPECT_EQ(TextIn(0, "memberName"), "Claire Martin (you)");
    Save(Grab(), u"teamSection-error"_qs);
    Click(Find("navSessions"));
    Click(Find("navTeam"));
    EXPECT_TRUE(WaitUntil([&] { return !banner->isVisible(); }, Limit));
}

} // namespace
