#pragma once

#include "app/options/OptionFileStore.h"
#include "contracts/OptionFiles.h"

namespace Tarnivex::App {

// "audio.json": the sound devices and the sound at the start of a support session.
class AudioOptionsStore final : public OptionFileStore<Contracts::AudioOptions> {
public:
    using OptionFileStore::OptionFileStore;
    static QString
    DefaultFilePath(const Localization::Environment& environment = Localization::Environment::Process())
    {
        return PathOf("audio.json", environment);
    }

private:
    QString TracePrefix() const override { return QStringLiteral("Choix du son non enregistré : "); }
};

} // namespace Tarnivex::App
