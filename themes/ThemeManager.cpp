/*
 * Combines the kept options with the desktop's light or dark preference, finds the matching row of
 * the theme table and pushes its accent and variant to the application. Start, Change and the
 * desktop's notification all end in Apply, which reads the current state afresh each time. Start
 * must come first for anything to reach the application.
 */
#include "ThemeManager.h"

#include "AppThemes.h"

#include <QLoggingCategory>
#include <QQmlEngine>
#include <stdexcept>

namespace Tarnivex::Themes {

namespace {

Q_LOGGING_CATEGORY(lcTheme, "kestova.themes")

} // namespace

ThemeManager& ThemeManager::Current()
{
    // Never destroyed: it holds the application and the desktop subscription for the whole run.
    static ThemeManager* const current = [] {
        auto* manager = new ThemeManager();
        // QML receives this object through ThemeManagerQml::create; without C++ ownership an
        // engine could delete it while the rest of the process still uses it.
        QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
        return manager;
    }();
    return *current;
}

ThemeManager::ThemeManager()
    : options_(Contracts::AppearanceOptions::Default()), sideVariant_(AppThemes::KestovaDark())
{
}

ThemeVariant* ThemeManager::Variant() const
{
    return application_ != nullptr ? application_->RequestedThemeVariant() : nullptr;
}

void ThemeManager::Start(ThemeApplication* application, Contracts::AppearanceOptions options)
{
    if (application == nullptr)
        throw std::invalid_argument("application");
    application_ = application;
    options_ = options;
    // The unique connection keeps variantChanged from being raised twice per change when Start is
    // called again with the same application.
    connect(application, &ThemeApplication::requestedThemeVariantChanged, this, &ThemeManager::variantChanged,
            Qt::UniqueConnection);
    if (PlatformSettings* settings = application->Settings()) {
        // The desktop may notify from any thread: only post, and let Apply read the values itself.
        connect(settings, &PlatformSettings::colorValuesChanged, this, &ThemeManager::ApplyPosted,
                Qt::QueuedConnection);
    }
    Apply();
}

void ThemeManager::Change(Contracts::AppearanceOptions options)
{
    options_ = options;
    Apply();
}

void ThemeManager::ApplyPosted()
{
    // This slot runs from the event loop, and an exception must not pass through Qt's event
    // handling, so a failure is logged here. Start and Change let it reach their caller.
    try {
        Apply();
    } catch (const std::exception& error) {
        qCWarning(lcTheme) << "Thème non appliqué :" << error.what();
    }
}

void ThemeManager::Apply()
{
    // Also true after the application object is destroyed, as the QPointer then reads as null.
    if (application_ == nullptr)
        return;
    const PlatformSettings* settings = application_->Settings();
    const bool desktopDark = settings != nullptr && settings->PrefersDark();
    const bool dark = options_.IsDark(desktopDark);

    const AppThemeVariant* row = nullptr;
    for (const AppThemeVariant& candidate : AppThemes::All()) {
        if (candidate.Family == options_.Family() && candidate.IsDark == dark) {
            row = &candidate;
            break;
        }
    }
    // Thrown before the application is touched, so its accent and variant stay as they were;
    // options_ already holds the new choice.
    if (row == nullptr)
        throw std::logic_error("no theme variant for the chosen family");

    application_->SetAccent(QColor::fromRgba(row->Accent));
    application_->SetRequestedThemeVariant(const_cast<ThemeVariant*>(row->Variant));
    // The comparison is by key. As sideVariant_ starts as KestovaDark, a first Apply that leads to
    // that variant raises no signal.
    if (ThemeVariant::Same(row->SideVariant, sideVariant_))
        return;
    sideVariant_ = row->SideVariant;
    Q_EMIT sideVariantChanged();
}

} // namespace Tarnivex::Themes
