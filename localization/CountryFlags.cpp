/*
 * Decodes flag pictures from built-in resources on first request and returns the same image
 * afterwards. Countries::Find normalises the code, so " ch " and "CH" share one cache entry. One
 * lock spans lookup, decoding and insertion, so two threads cannot decode the same flag twice.
 */
#include "CountryFlags.h"

#include "localization/Countries.h"

#include <QFile>
#include <QHash>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace Tarnivex::Localization {

const QImage* CountryFlags::Of(QStringView code)
{
    const Country* country = Countries::Find(code);
    if (country == nullptr) {
        return nullptr;
    }
    static std::mutex mutex;
    // Entries are never removed, and the image lives outside the hash, so returned pointers
    // survive its growth.
    static QHash<QString, std::shared_ptr<const QImage>> cache; // a missing picture is kept as null
    std::lock_guard lock(mutex);
    if (auto it = cache.constFind(country->Code); it != cache.constEnd()) {
        return it->get();
    }
    std::shared_ptr<const QImage> flag;
    const QString path = QStringLiteral(":/tarnivex/localization/flags/") + country->Code.toLower() + ".png";
    if (QFile::exists(path)) {
        QImage image(path, "PNG");
        if (image.isNull()) {
            // Thrown before the insertion, so a failure is not cached and the next call tries
            // again.
            throw std::runtime_error("flag picture does not decode: " + path.toStdString());
        }
        flag = std::make_shared<const QImage>(std::move(image));
    }
    cache.insert(country->Code, flag);
    return flag.get();
}

} // namespace Tarnivex::Localization
