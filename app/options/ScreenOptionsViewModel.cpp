/*
 * Loads the stored window choice and saves it again at each real change, before the signal goes
 * out.
 */
#include "app/options/ScreenOptionsViewModel.h"

#include "core/Errors.h"

namespace Tarnivex::App {
namespace {

const std::shared_ptr<const ScreenOptionsStore>&
Checked(const std::shared_ptr<const ScreenOptionsStore>& store)
{
    if (!store)
        throw Core::ArgumentError("store");
    return store;
}

} // namespace

ScreenOptionsViewModel::ScreenOptionsViewModel(std::shared_ptr<const ScreenOptionsStore> store,
                                               QObject* parent)
    : Core::ViewModelBase(parent), store_(Checked(store)), current_(store_->Load())
{
    // The field starts false, so a stored true goes through the setter and emits; the guard keeps
    // that from writing back the file just read. A stored false returns at once.
    loading_ = true;
    SetWindowPerSupport(current_.WindowPerSupport());
    loading_ = false;
}

void ScreenOptionsViewModel::SetWindowPerSupport(bool value)
{
    if (value == windowPerSupport_)
        return;
    windowPerSupport_ = value;
    if (!loading_) {
        current_ = Contracts::ScreenOptions(value);
        store_->Save(current_);
    }
    Q_EMIT windowPerSupportChanged();
}

} // namespace Tarnivex::App
