/*
 * Offers the theme families and brightnesses as lists, and saves and applies a choice as soon as
 * it is made. The constructor builds both lists and selects the entries that match the stored
 * options. Later changes, by entry or by index, pass through the two setters, which store the
 * selection, call Save and then signal the view. Save always writes the pair together, since both
 * values share one options object.
 */
#include "app/options/AppearanceOptionsViewModel.h"

#include "app/options/OptionChoiceLists.h"

#include "core/Errors.h"
#include "localization/OptionsTexts.h"

#include <algorithm>
#include <stdexcept>

namespace Tarnivex::App {

using Contracts::AppearanceOptions;
using Contracts::ThemeBrightness;
using Contracts::ThemeFamily;
using Localization::OptionsTexts;

AppearanceOptionsViewModel::AppearanceOptionsViewModel(std::shared_ptr<const AppearanceOptionsStore> store,
                                                       Apply apply, QObject* parent)
    : Core::ViewModelBase(parent), store_(std::move(store)), apply_(std::move(apply))
{
    // Both checks come before the store is first used by Load below.
    if (!store_)
        throw Core::ArgumentError("store");
    if (!apply_)
        throw Core::ArgumentError("apply");
    // The position of an entry is the index the view reads and writes, so labels and selection
    // must come from this same list.
    themes_ = {{ThemeFamily::Kestova, OptionsTexts::ThemeKestova()},
               {ThemeFamily::Classic, OptionsTexts::ThemeClassic()},
               {ThemeFamily::Signal, OptionsTexts::ThemeSignal()},
               {ThemeFamily::Workshop, OptionsTexts::ThemeWorkshop()},
               {ThemeFamily::Contrast, OptionsTexts::ThemeContrast()}};
    brightnesses_ = {{ThemeBrightness::System, OptionsTexts::BrightnessSystem()},
                     {ThemeBrightness::Light, OptionsTexts::BrightnessLight()},
                     {ThemeBrightness::Dark, OptionsTexts::BrightnessDark()}};
    const AppearanceOptions loaded = store_->Load();
    const auto theme = std::find_if(themes_.begin(), themes_.end(),
                                    [&](const ThemeChoice& c) { return c.Family == loaded.Family(); });
    const auto brightness =
        std::find_if(brightnesses_.begin(), brightnesses_.end(),
                     [&](const BrightnessChoice& c) { return c.Brightness == loaded.Brightness(); });
    // A family or brightness added to the enumerations also needs an entry in the lists above;
    // otherwise loading it ends here.
    if (theme == themes_.end() || brightness == brightnesses_.end())
        throw std::logic_error("appearance options outside the offered choices");
    // The theme in force already came from start-up: nothing is saved or applied here.
    loading_ = true;
    SetSelectedTheme(*theme);
    SetSelectedBrightness(*brightness);
    loading_ = false;
}

// Setting the entry already selected does nothing, so a view that writes back the index it was
// just told of causes no second save or signal.
void AppearanceOptionsViewModel::SetSelectedTheme(const std::optional<ThemeChoice>& value)
{
    if (value == selectedTheme_)
        return;
    // Assigned before Save, which reads the member and not the argument.
    selectedTheme_ = value;
    Save();
    Q_EMIT selectedThemeChanged();
}

void AppearanceOptionsViewModel::SetSelectedBrightness(const std::optional<BrightnessChoice>& value)
{
    if (value == selectedBrightness_)
        return;
    selectedBrightness_ = value;
    Save();
    Q_EMIT selectedBrightnessChanged();
}

void AppearanceOptionsViewModel::Save()
{
    // A cleared selection leaves half a pair, which is neither saved nor applied; the previous
    // options stay in force.
    if (loading_ || !selectedTheme_ || !selectedBrightness_)
        return;
    const AppearanceOptions options(selectedTheme_->Family, selectedBrightness_->Brightness);
    store_->Save(options);
    apply_(options);
}

QStringList AppearanceOptionsViewModel::ThemeLabels() const
{
    return LabelsOf(themes_);
}

QStringList AppearanceOptionsViewModel::BrightnessLabels() const
{
    return LabelsOf(brightnesses_);
}

int AppearanceOptionsViewModel::SelectedThemeIndex() const
{
    return IndexOf(themes_, selectedTheme_);
}

int AppearanceOptionsViewModel::SelectedBrightnessIndex() const
{
    return IndexOf(brightnesses_, selectedBrightness_);
}

// Goes through the entry setter, so a choice made by index is compared, saved and signalled in the
// same way.
void AppearanceOptionsViewModel::SetSelectedThemeIndex(int index)
{
    SetSelectedTheme(EntryAt(themes_, index));
}

void AppearanceOptionsViewModel::SetSelectedBrightnessIndex(int index)
{
    SetSelectedBrightness(EntryAt(brightnesses_, index));
}

} // namespace Tarnivex::App
