#include "themes/PortalColorScheme.h"
#include "PortalStandIn.h"
#include "PrivateBus.h"
#include "themes/AppThemes.h"
#include "themes/ThemeManager.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace Tarnivex::Themes {
namespace {

using Contracts::AppearanceOptions;
using Contracts::ThemeBrightness;
using Contracts::ThemeFamily;
using Kestova::Testing::Themes::PortalStandIn;
using Kestova::Testing::Themes::PrivateBus;

class PortalColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests need no check of the bus
        // themselves.
        if (!bus_.IsRunning())
            GTEST_SKIP() << "dbus-daemon did not start";
    }

    std::unique_ptr<PortalStandIn> StartPortal(uint scheme, bool readOneKnown = true,
                                               const QString& connection = QStringLiteral("portal"))
    {
        auto portal = std::make_unique<PortalStandIn>(bus_.Connect(connection), scheme, readOneKnown);
        EXPECT_TRUE(portal->Register());
        return portal;
    }

    std::unique_ptr<PortalColorScheme> Reader(const QString& connection = QStringLiteral("console"))
    {
        auto reader = std::make_unique<PortalColorScheme>(bus_.Connect(connection));
        // No events run between the constructor and the spy, so the signal cannot slip by before
        // the wait.
        if (!reader->IsSettled()) {
            QSignalSpy settled(reader.get(), &PortalColorScheme::settled);
            EXPECT_TRUE(settled.wait(5000));
        }
        return reader;
    }

    static AppearanceOptions Options(ThemeFamily family, ThemeBrightness brightness)
    {
        return AppearanceOptions(family, brightness);
    }

    // A fixture member outlives the locals of a test body, so the bus ends after the portals and
    // readers that use it.
    PrivateBus bus_;
};

TEST_F(PortalColorSchemeTest, ReadsTheSchemeWithoutBlocking)
{
    const auto portal = StartPortal(1);
    auto reader = std::make_unique<PortalColorScheme>(bus_.Connect(QStringLiteral("console")));
    // The answer arrives through the event loop, never inside the constructor.
    EXPECT_FALSE(reader->IsSettled());
    EXPECT_FALSE(reader->PrefersDark());
    QSignalSpy settled(reader.get(), &PortalColorScheme::settled);
    ASSERT_TRUE(settled.wait(5000));
    EXPECT_TRUE(reader->PrefersDark());
}

TEST_F(PortalColorSchemeTest, NoPreferenceAndPreferLightCountAsLight)
{
    for (uint scheme : {0u, 2u}) {
        const QString suffix = QString::number(scheme);
        auto portal = StartPortal(scheme, true, QStringLiteral("portal") + suffix);
        EXPECT_FALSE(Reader(QStringLiteral("console") + suffix)->PrefersDark()) << scheme;
        portal.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal") + suffix);
    }
}

TEST_F(PortalColorSchemeTest, OlderPortalsAreReadThroughRead)
{
    const auto portal = StartPortal(1, false);
    EXPECT_TRUE(Reader()->PrefersDark());
    // The refused ReadOne is not counted, so the single read is the fallback to Read.
    EXPECT_EQ(portal->Reads(), 1);
}

TEST_F(PortalColorSchemeTest, WithoutAPortalTheDesktopIsLight)
{
    const auto reader = Reader();
    EXPECT_TRUE(reader->IsSettled());
    EXPECT_FALSE(reader->PrefersDark());
}

// A round trip to the bus on `connection`: the bus has handled everything sent before it, and on the
// reader's connection everything the bus routed before it has been read.
void Sync(const QDBusConnection& connection)
{
    connection.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
}

TEST_F(PortalColorSchemeTest, ChangesFromAnyoneButThePortalAreIgnored)
{
    const auto portal = StartPortal(2);
    const auto reader = Reader();
    PortalStandIn impostor(bus_.Connect(QStringLiteral("impostor")), 1);
    // The impostor exports the same path and interface; only the missing bus name tells its
    // signals from the portal's.
    ASSERT_TRUE(impostor.Register(false));
    QSignalSpy changed(reader.get(), &PlatformSettings::colorValuesChanged);

    impostor.SetScheme(1);
    Sync(bus_.Connect(QStringLiteral("impostor")));
    portal->SetScheme(2);
    portal->SetScheme(1);
    Sync(bus_.Connect(QStringLiteral("portal")));
    // The pings go out in this order so that the impostor's signal is on the bus before the
    // portal's, and both are before the reply on the reader's connection. They block without
    // running the event loop, so the reader hears the signals only in processEvents below.
    Sync(bus_.Connect(QStringLiteral("console")));
    QCoreApplication::processEvents();
    // Heeding the impostor would have turned dark, light and dark again.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(reader->PrefersDark());
}

TEST_F(PortalColorSchemeTest, APortalThatStartsLaterIsRead)
{
    const auto reader = Reader();
    ASSERT_FALSE(reader->PrefersDark());
    QSignalSpy changed(reader.get(), &PlatformSettings::colorValuesChanged);
    // Registering emits no SettingChanged, so the change awaited here can only come from the
    // reader noticing the portal and asking it.
    const auto portal = StartPortal(1);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(reader->PrefersDark());
    // Its later changes are followed too.
    portal->SetScheme(2);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(reader->PrefersDark());
}

TEST_F(PortalColorSchemeTest, SystemBrightnessFollowsThePortalsChanges)
{
    const auto portal = StartPortal(2);
    const auto reader = Reader();
    ThemeApplication application(reader.get());
    ThemeManager manager;
    manager.Start(&application, Options(ThemeFamily::Workshop, ThemeBrightness::System));
    ASSERT_EQ(application.RequestedThemeVariant(), AppThemes::WorkshopLight());

    // The spy is made after Start, so the first choice of a variant is not taken for a flip.
    QSignalSpy flipped(&application, &ThemeApplication::requestedThemeVariantChanged);
    portal->SetScheme(1);
    ASSERT_TRUE(flipped.wait(5000));
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::WorkshopDark());
    EXPECT_EQ(manager.SideVariant(), AppThemes::WorkshopDark());
    EXPECT_EQ(application.Accent(false).rgba(), 0xFFEE7A3Cu);

    portal->SetScheme(0);
    ASSERT_TRUE(flipped.wait(5000));
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::WorkshopLight());
}

TEST_F(PortalColorSchemeTest, FixedBrightnessIgnoresThePortal)
{
    const auto portal = StartPortal(2);
    const auto reader = Reader();
    ThemeApplication application(reader.get());
    ThemeManager manager;
    manager.Start(&application, Options(ThemeFamily::Signal, ThemeBrightness::Light));
    QSignalSpy changed(reader.get(), &PlatformSettings::colorValuesChanged);
    portal->SetScheme(1);
    ASSERT_TRUE(changed.wait(5000));
    // The reader has changed by now; this lets any queued theme work run, so that an unwanted
    // switch would show in the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::SignalLight());
    EXPECT_TRUE(reader->PrefersDark());
}

} // namespace
} // namespace Tarnivex::Themes
