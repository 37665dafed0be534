#pragma once

#include "app/options/OptionFileStore.h"
#include "contracts/OptionFiles.h"

namespace Tarnivex::App {

// "camera.json": the camera used for video in a support session.
class CameraOptionsStore final : public OptionFileStore<Contracts::CameraOptions> {
public:
    using OptionFileStore::OptionFileStore;
    static QString
    DefaultFilePath(const Localization::Environment& environment = Localization::Environment::Process())
    {
        return PathOf("camera.json", environment);
    }

private:
    QString TracePrefix() const override { return QStringLiteral("Choix de la caméra non enregistré : "); }
};

} // namespace Tarnivex::App
