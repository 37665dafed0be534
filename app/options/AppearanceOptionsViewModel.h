#pragma once

#include "app/options/AppearanceOptionsStore.h"
#include "core/ViewModelBase.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tarnivex::App {

struct ThemeChoice {
    Contracts::ThemeFamily Family;
    QString Label;
    bool operator==(const ThemeChoice&) const = default;
};

struct BrightnessChoice {
    Contracts::ThemeBrightness Brightness;
    QString Label;
    bool operator==(const BrightnessChoice&) const = default;
};

// The appearance block of the options section: the theme family and the brightness. A choice is saved
// and applied at once, without a restart; it is applied even when saving failed.
class AppearanceOptionsViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page model")
    Q_PROPERTY(QStringList themes READ ThemeLabels CONSTANT FINAL)
    Q_PROPERTY(QStringList brightnesses READ BrightnessLabels CONSTANT FINAL)
    Q_PROPERTY(int selectedThemeIndex READ SelectedThemeIndex WRITE SetSelectedThemeIndex NOTIFY
                   selectedThemeChanged FINAL)
    Q_PROPERTY(int selectedBrightnessIndex READ SelectedBrightnessIndex WRITE SetSelectedBrightnessIndex
                   NOTIFY selectedBrightnessChanged FINAL)
public:
    using Apply = std::function<void(const Contracts::AppearanceOptions&)>;

    // A null store or action is a Core::ArgumentError naming "store" or "apply". The home page passes the
    // theme manager's Change.
    AppearanceOptionsViewModel(std::shared_ptr<const AppearanceOptionsStore> store, Apply apply,
                               QObject* parent = nullptr);

    const std::vector<ThemeChoice>& Themes() const { return themes_; }
    const std::vector<BrightnessChoice>& Brightnesses() const { return brightnesses_; }
    const std::optional<ThemeChoice>& SelectedTheme() const { return selectedTheme_; }
    const std::optional<BrightnessChoice>& SelectedBrightness() const { return selectedBrightness_; }
    void SetSelectedTheme(const std::optional<ThemeChoice>& value);
    void SetSelectedBrightness(const std::optional<BrightnessChoice>& value);

    QStringList ThemeLabels() const;
    QStringList BrightnessLabels() const;
    int SelectedThemeIndex() const;
    int SelectedBrightnessIndex() const;
    void SetSelectedThemeIndex(int index);
    void SetSelectedBrightnessIndex(int index);

Q_SIGNALS:
    void selectedThemeChanged();
    void selectedBrightnessChanged();

private:
    void Save();

    std::shared_ptr<const AppearanceOptionsStore> store_;
    Apply apply_;
    std::vector<ThemeChoice> themes_;
    std::vector<BrightnessChoice> brightnesses_;
    std::optional<ThemeChoice> selectedTheme_;
    std::optional<BrightnessChoice> selectedBrightness_;
    bool loading_ = false;
};

} // namespace Tarnivex::App
