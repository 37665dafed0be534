#pragma once

#include "app/options/OptionFileStore.h"
#include "contracts/OptionFiles.h"

namespace Tarnivex::App {

// "screen.json": whether each support screen opens in a window of its own.
class ScreenOptionsStore final : public OptionFileStore<Contracts::ScreenOptions> {
public:
    using OptionFileStore::OptionFileStore;
    static QString
    DefaultFilePath(const Localization::Environment& environment = Localization::Environment::Process())
    {
        return PathOf("screen.json", environment);
    }

private:
    QString TracePrefix() const override
    {
        return QStringLiteral("Choix de l'écran des clients non enregistré : ");
    }
};

} // namespace Tarnivex::App
