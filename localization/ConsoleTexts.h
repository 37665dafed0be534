#pragma once

#include <QStringList>

namespace Tarnivex::Localization {

// The console's catalogs that views reach by name.
class ConsoleTexts {
public:
    // The domains registered, in registration order.
    static const QStringList& Domains();

    // Registers every domain whose catalog is built in; called once at start-up before the language is
    // applied.
    static void Register();
};

} // namespace Tarnivex::Localization
