/*
 * Hands the text tables of a fixed list of domains to TextCatalog, each under its domain name.
 * Register walks the list in order and can be repeated from the same list, which is built once.
 */
#include "ConsoleTexts.h"

#include "localization/TextCatalog.h"

namespace Tarnivex::Localization {

const QStringList& ConsoleTexts::Domains()
{
    // Each name is used both to find the table and to register it, so it must match the name
    // TextTable knows.
    static const QStringList domains{
        QStringLiteral("AccountTexts"),    QStringLiteral("AnnotationTexts"),
        QStringLiteral("ChatTexts"),       QStringLiteral("ComputerInfoTexts"),
        QStringLiteral("ConnectingTexts"), QStringLiteral("DeviceAccessTexts"),
        QStringLiteral("DevicesTexts"),    QStringLiteral("ElevationTexts"),
        QStringLiteral("FilesTexts"),      QStringLiteral("LoginTexts"),
        QStringLiteral("NetworkTexts"),    QStringLiteral("OptionsTexts"),
        QStringLiteral("ResolutionTexts"), QStringLiteral("ScreenTexts"),
        QStringLiteral("SessionsTexts"),   QStringLiteral("ShellTexts"),
        QStringLiteral("TeamTexts"),
    };
    return domains;
}

void ConsoleTexts::Register()
{
    for (const QString& domain : Domains()) {
        // A domain without a table is passed over silently, so a misspelt name raises no error
        // here.
        if (const TextTable* table = TextTable::Find(domain)) {
            TextCatalog::Register(domain, table);
        }
    }
}

} // namespace Tarnivex::Localization
