#pragma once

#include "app/options/ScreenOptionsStore.h"
#include "core/ViewModelBase.h"

#include <memory>

namespace Tarnivex::App {

// The screens block of the options section: whether each support session's screens open in a window
// of their own. Screen views already open stay where they are.
class ScreenOptionsViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page model")
    Q_PROPERTY(bool windowPerSupport READ WindowPerSupport WRITE SetWindowPerSupport NOTIFY
                   windowPerSupportChanged FINAL)
public:
    // A null store is a Core::ArgumentError naming "store".
    explicit ScreenOptionsViewModel(std::shared_ptr<const ScreenOptionsStore> store,
                                    QObject* parent = nullptr);

    // Read by the home page each time it opens a screen view.
    const Contracts::ScreenOptions& Current() const { return current_; }
    bool WindowPerSupport() const { return windowPerSupport_; }
    void SetWindowPerSupport(bool value);

Q_SIGNALS:
    void windowPerSupportChanged();

private:
    std::shared_ptr<const ScreenOptionsStore> store_;
    Contracts::ScreenOptions current_;
    bool windowPerSupport_ = false;
    bool loading_ = false;
};

} // namespace Tarnivex::App
