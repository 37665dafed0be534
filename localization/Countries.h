#pragma once

#include "localization/Country.h"

#include <QList>
#include <QStringView>

namespace Tarnivex::Localization {

// The 250 countries, by code.
class Countries {
public:
    // In code order.
    static const QList<Country>& All();

    // The country of a code (surrounding white space and case ignored), or none.
    static const Country* Find(QStringView code);
};

} // namespace Tarnivex::Localization
