#pragma once

#include <QQuickImageProvider>

namespace Tarnivex::Localization {

// Lets a view bind a country code to its flag: add to the engine as "flags", then use
// "image://flags/<code>" as an image source. An unknown code gives an empty picture.
class CountryFlagImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* Name = "flags";

    CountryFlagImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace Tarnivex::Localization
