/*
 * Serves flags to Qt Quick by looking the id up as a country code, scaling a copy when another
 * size is asked for.
 */
#include "CountryFlagImageProvider.h"

#include "localization/CountryFlags.h"

namespace Tarnivex::Localization {

QImage CountryFlagImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QImage* flag = CountryFlags::Of(id);
    QImage image = flag != nullptr ? *flag : QImage();
    // An invalid requested size keeps the flag's own. Otherwise the aspect ratio is ignored: 40 ×
    // 30 asked for as 64 × 64 is stretched.
    if (!image.isNull() && requestedSize.isValid() && requestedSize != image.size()) {
        image = image.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

} // namespace Tarnivex::Localization
