#pragma once

#include "app/options/AudioChoices.h"

#include <QMutex>
#include <QString>

#include <atomic>

namespace Tarnivex::App {

// The sound devices as the options page sees them: the preferred pair.
class AudioDeviceService {
public:
    virtual ~AudioDeviceService() = default;
    // Null or empty ids mean the system's default device. Never fails.
    virtual void Prefer(const QString& outputId, const QString& inputId) = 0;
};

// On this system the sound server's default devices are always the ones used: a preference is only
// recorded.
class AudioDevices final : public AudioDeviceService {
public:
    static AudioDevices& Shared();

    void Prefer(const QString& outputId, const QString& inputId) override;

    QString PreferredOutput() const;
    QString PreferredInput() const;
    // How many times the preferred pair changed.
    int Changes() const { return changes_.load(); }

private:
    mutable QMutex lock_;
    QString output_;
    QString input_;
    std::atomic<int> changes_{0};
};

} // namespace Tarnivex::App
