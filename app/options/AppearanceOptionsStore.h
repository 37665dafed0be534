#pragma once

#include "app/options/OptionFileStore.h"
#include "contracts/AppearanceOptions.h"

namespace Tarnivex::App {

// "appearance.json": the theme family and brightness applied at start-up.
class AppearanceOptionsStore final : public OptionFileStore<Contracts::AppearanceOptions> {
public:
    using OptionFileStore::OptionFileStore;
    static QString
    DefaultFilePath(const Localization::Environment& environment = Localization::Environment::Process())
    {
        return PathOf("appearance.json", environment);
    }

private:
    // A number outside either enumeration replaces both members with the default.
    bool IsUsable(const Contracts::AppearanceOptions& options) const override;
    QString TracePrefix() const override
    {
        return QStringLiteral("Apparence de la console non enregistrée : ");
    }
};

} // namespace Tarnivex::App
