#pragma once

#include <QImage>
#include <QStringView>

namespace Tarnivex::Localization {

// The 40 × 30 flag pictures of the countries, each decoded once and kept.
class CountryFlags {
public:
    static constexpr int Width = 40;
    static constexpr int Height = 30;

    // The flag of a country code; the same object on every call for the same country. None for an
    // unknown code or a country without a picture. Throws std::runtime_error when a picture does not decode.
    static const QImage* Of(QStringView code);
};

} // namespace Tarnivex::Localization
