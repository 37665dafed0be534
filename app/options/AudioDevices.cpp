/*
 * Records the preferred output and input device in one shared object, with a lock around the pair.
 */
#include "app/options/AudioDevices.h"

#include <QMutexLocker>

namespace Tarnivex::App {
namespace {

// Gives empty and null ids one form, so readers see null for the default device.
QString OrNull(const QString& id)
{
    return id.isEmpty() ? QString() : id;
}

} // namespace

AudioDevices& AudioDevices::Shared()
{
    static AudioDevices devices;
    return devices;
}

void AudioDevices::Prefer(const QString& outputId, const QString& inputId)
{
    const QString output = OrNull(outputId);
    const QString input = OrNull(inputId);
    QMutexLocker guard(&lock_);
    // The pair is compared and replaced under one lock, so changing both ids at once counts as one
    // change.
    if (output == output_ && input == input_)
        return;
    output_ = output;
    input_ = input;
    ++changes_;
}

QString AudioDevices::PreferredOutput() const
{
    QMutexLocker guard(&lock_);
    return output_;
}

QString AudioDevices::PreferredInput() const
{
    QMutexLocker guard(&lock_);
    return input_;
}

} // namespace Tarnivex::App
