/*
 * Gives the catalog text for a key, and a null string for an empty key without asking the catalog.
 */
#include "ShellTr.h"

#include "localization/TextCatalog.h"

namespace Tarnivex::App {

QString ShellTr::get(const QString& qualifiedKey) const
{
    return qualifiedKey.isEmpty() ? QString() : Localization::TextCatalog::Get(qualifiedKey);
}

} // namespace Tarnivex::App
