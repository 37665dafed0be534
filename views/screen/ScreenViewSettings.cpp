/*
 * Applies changes to the shared screen settings: numbers are brought within their limits first,
 * and a signal goes out only if the stored value then differs.
 */
#include "views/screen/ScreenViewSettings.h"

#include <algorithm>
#include <cmath>

namespace Tarnivex::Views {

namespace {

template <class T, class Signal> void Assign(ScreenViewSettings& settings, T& field, T value, Signal changed)
{
    // Compared after clamping: a volume of 150 set at 100 becomes 100 and notifies nobody.
    if (field == value)
        return;
    field = value;
    Q_EMIT(settings.*changed)();
}

} // namespace

void ScreenViewSettings::SetVolume(double volume)
{
    // NaN would pass through std::clamp and compare unequal to everything.
    if (!std::isfinite(volume))
        return;
    Assign(*this, volume_, std::clamp(volume, 0.0, 100.0), &ScreenViewSettings::volumeChanged);
}

void ScreenViewSettings::SetPlainBackground(bool on)
{
    Assign(*this, plainBackground_, on, &ScreenViewSettings::plainBackgroundChanged);
}

void ScreenViewSettings::SetQuality(int quality)
{
    Assign(*this, quality_, std::clamp(quality, 0, 2), &ScreenViewSettings::qualityChanged);
}

void ScreenViewSettings::SetActualSize(bool on)
{
    Assign(*this, actualSize_, on, &ScreenViewSettings::actualSizeChanged);
}

} // namespace Tarnivex::Views
