/*
 * Runs a ThemeManager against a ThemeApplication and checks which variant, accent and side variant
 * result from a family and a brightness. Start ties the manager to an application and applies the
 * first options; Change applies later ones, or only stores them while Start has not run. A fake
 * desktop supplies the dark preference and its change signal, which count only while the
 * brightness is System. Signal spies count the announcements, so whether a spy is created before
 * or after Start decides what it sees.
 */
#include "themes/ThemeManager.h"
#include "themes/AppThemes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace Tarnivex::Themes {
namespace {

using Contracts::AppearanceOptions;
using Contracts::ThemeBrightness;
using Contracts::ThemeFamily;

// A desktop whose preference the test sets; the portal reader has its own tests on a private bus.
class FixedDesktop final : public PlatformSettings {
public:
    bool PrefersDark() const override { return dark; }
    void Set(bool value)
    {
        // The value is stored before the signal goes out, so a listener that calls PrefersDark
        // from its slot reads the new preference. The signal is sent even when the value stays the
        // same.
        dark = value;
        Q_EMIT colorValuesChanged();
    }
    // Public, so that a test can choose the starting preference without sending a change signal.
    bool dark = false;
};

AppearanceOptions Options(ThemeFamily family, ThemeBrightness brightness)
{
    return AppearanceOptions(family, brightness);
}

// One row of the table: family, brightness and desktopDark go in; variant, accent and side are
// expected. The name becomes the test's suffix.
struct ApplyCase {
    const char* name;
    ThemeFamily family;
    ThemeBrightness brightness;
    bool desktopDark;
    const char* variant;
    QRgb accent;
    const char* side;
};

class ThemeManagerApply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ThemeManagerApply, StartResolvesVariantAccentAndSide)
{
    const ApplyCase& c = GetParam();
    // Declared before the application that holds a pointer to it, so it is destroyed after it.
    FixedDesktop desktop;
    desktop.dark = c.desktopDark;
    ThemeApplication application(&desktop);
    ThemeManager manager;
    // Attached before Start, so that the announcement made by Start itself is counted.
    QSignalSpy side(&manager, &ThemeManager::sideVariantChanged);
    manager.Start(&application, Options(c.family, c.brightness));

    ASSERT_NE(application.RequestedThemeVariant(), nullptr);
    EXPECT_EQ(application.RequestedThemeVariant()->Key().toStdString(), c.variant);
    EXPECT_EQ(application.Accent(false).rgba(), c.accent);
    EXPECT_EQ(application.Accent(true).rgba(), c.accent);
    EXPECT_EQ(manager.SideVariant()->Key().toStdString(), c.side);
    // The initial side variant is KestovaDark: only a different one is announced.
    EXPECT_EQ(side.count(), std::string(c.side) == "KestovaDark" ? 0 : 1);

    // Applying the same options again changes nothing.
    manager.Change(Options(c.family, c.brightness));
    // The spy still counts from before Start, so an unchanged total proves that the second call
    // announced nothing.
    EXPECT_EQ(side.count(), std::string(c.side) == "KestovaDark" ? 0 : 1);
}

// The side variant can differ from the application's: Kestova on a light desktop gives
// KestovaLight but the side KestovaDark, so no signal is expected, while ClassicDark gives one. An
// explicit brightness wins over the desktop, as in LightIgnoresDarkDesktop.
INSTANTIATE_TEST_SUITE_P(
    Rows, ThemeManagerApply,
    ::testing::Values(ApplyCase{"DefaultOnLightDesktop", ThemeFamily::Kestova, ThemeBrightness::System, false,
                                "KestovaLight", 0xFF0066FF, "KestovaDark"},
                      ApplyCase{"DefaultOnDarkDesktop", ThemeFamily::Kestova, ThemeBrightness::System, true,
                                "KestovaDark", 0xFF3D8BFF, "KestovaDark"},
                      ApplyCase{"ClassicDark", ThemeFamily::Classic, ThemeBrightness::Dark, false,
                                "ClassicDark", 0xFF4CC2FF, "ClassicDark"},
                      ApplyCase{"LightIgnoresDarkDesktop", ThemeFamily::Workshop, ThemeBrightness::Light,
                                true, "WorkshopLight", 0xFFBF4A1A, "WorkshopLight"},
                      ApplyCase{"SignalLight", ThemeFamily::Signal, ThemeBrightness::System, false,
                                "SignalLight", 0xFF111111, "SignalLight"},
                      ApplyCase{"SignalDark", ThemeFamily::Signal, ThemeBrightness::Dark, false, "SignalDark",
                                0xFFF2F2F2, "SignalDark"},
                      ApplyCase{"ContrastLight", ThemeFamily::Contrast, ThemeBrightness::Light, false,
                                "ContrastLight", 0xFF1A1AA6, "ContrastLight"},
                      ApplyCase{"ContrastDark", ThemeFamily::Contrast, ThemeBrightness::System, true,
                                "ContrastDark", 0xFFFFE500, "ContrastDark"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThemeManager, SwitchingFamiliesAnnouncesTheSideVariantOnce)
{
    ThemeApplication application;
    ThemeManager manager;
    manager.Start(&application, Options(ThemeFamily::Classic, ThemeBrightness::Light));
    // Created after Start, so the move from the initial KestovaDark to ClassicLight is not
    // counted, only the one back.
    QSignalSpy side(&manager, &ThemeManager::sideVariantChanged);
    ASSERT_EQ(manager.SideVariant(), AppThemes::ClassicLight());
    manager.Change(Options(ThemeFamily::Kestova, ThemeBrightness::Light));
    EXPECT_EQ(side.count(), 1);
    EXPECT_EQ(manager.SideVariant(), AppThemes::KestovaDark());
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::KestovaLight());
}

TEST(ThemeManager, SystemFollowsTheDesktopOnlyWhileBrightnessIsSystem)
{
    FixedDesktop desktop;
    ThemeApplication application(&desktop);
    ThemeManager manager;
    manager.Start(&application, Options(ThemeFamily::Classic, ThemeBrightness::System));
    ASSERT_EQ(application.RequestedThemeVariant(), AppThemes::ClassicLight());

    QSignalSpy flipped(&application, &ThemeApplication::requestedThemeVariantChanged);
    desktop.Set(true);
    // The change is posted to the UI thread, not applied inside the notification.
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::ClassicLight());
    // Runs the event loop until the posted change arrives, for at most five seconds.
    ASSERT_TRUE(flipped.wait(5000));
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::ClassicDark());
    EXPECT_EQ(manager.SideVariant(), AppThemes::ClassicDark());

    manager.Change(Options(ThemeFamily::Classic, ThemeBrightness::Light));
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::ClassicLight());
    // The desktop is still dark here, so it goes light and then dark again. It ends on the
    // preference that would show as ClassicDark if the manager still followed it.
    desktop.Set(false);
    desktop.Set(true);
    // Delivers whatever was posted, otherwise the check below would pass before a change had its
    // chance to arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::ClassicLight());
}

TEST(ThemeManager, WithoutDesktopSettingsSystemIsLight)
{
    ThemeApplication application(nullptr);
    ThemeManager manager;
    manager.Start(&application, Options(ThemeFamily::Contrast, ThemeBrightness::System));
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::ContrastLight());
}

TEST(ThemeManager, ChangeBeforeStartOnlyKeepsTheOptions)
{
    ThemeManager manager;
    manager.Change(Options(ThemeFamily::Signal, ThemeBrightness::Dark));
    EXPECT_EQ(manager.Options(), Options(ThemeFamily::Signal, ThemeBrightness::Dark));
    EXPECT_EQ(manager.SideVariant(), AppThemes::KestovaDark());
    EXPECT_EQ(manager.Variant(), nullptr);

    ThemeApplication application;
    // The options given to Start replace the stored ones: Signal was kept, Workshop is applied.
    manager.Start(&application, Options(ThemeFamily::Workshop, ThemeBrightness::Dark));
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::WorkshopDark());
}

TEST(ThemeManager, StartRefusesAMissingApplication)
{
    ThemeManager manager;
    try {
        manager.Start(nullptr, AppearanceOptions::Default());
        // Reached only if Start returns normally; the exception skips it.
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "application");
    }
    EXPECT_EQ(manager.Application(), nullptr);
}

TEST(ThemeManager, AFamilyWithoutRowLeavesThePreviousThemeInPlace)
{
    ThemeApplication application;
    ThemeManager manager;
    manager.Start(&application, Options(ThemeFamily::Classic, ThemeBrightness::Dark));
    // No family has the value 9. Change throws, and the checks below show that variant, accent and
    // side variant all keep their ClassicDark values, so nothing is half applied.
    EXPECT_THROW(manager.Change(Options(static_cast<ThemeFamily>(9), ThemeBrightness::Dark)),
                 std::logic_error);
    EXPECT_EQ(application.RequestedThemeVariant(), AppThemes::ClassicDark());
    EXPECT_EQ(application.Accent(true).rgba(), 0xFF4CC2FFu);
    EXPECT_EQ(manager.SideVariant(), AppThemes::ClassicDark());
}

} // namespace
} // namespace Tarnivex::Themes
