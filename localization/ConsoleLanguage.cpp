/*
 * Ties the language choice saved in a file to the language of the running process. Start reads the
 * file, has the result applied and remembers it in effective_, which nothing else changes after
 * construction. Adopt and Save touch just the file, so a new choice waits for the next Start.
 * WillChange predicts that outcome by resolving the choice as Start would and comparing it with
 * effective_.
 */
#include "ConsoleLanguage.h"

#include "localization/CurrentLanguage.h"
#include "localization/LanguagePreference.h"
#include "localization/LocalData.h"
#include "localization/SystemLanguages.h"

#include <QDebug>

namespace Tarnivex::Localization {

// Keeps a reference to the environment, which must outlive this object.
ConsoleLanguage::ConsoleLanguage(QString filePath, const Environment& environment)
    : filePath_(std::move(filePath)), environment_(environment), effective_(&AppLanguage::English())
{
}

ConsoleLanguage& ConsoleLanguage::Shared()
{
    static ConsoleLanguage shared(DefaultFilePath());
    return shared;
}

QString ConsoleLanguage::DefaultFilePath(const Environment& environment)
{
    return LocalDataFolder(environment) + QStringLiteral("/language");
}

const AppLanguage& ConsoleLanguage::Start()
{
    const std::optional<QString> saved = LanguagePreference::Read(filePath_);
    effective_ = &CurrentLanguage::ApplyPreference(saved, environment_);
    return *effective_;
}

bool ConsoleLanguage::Adopt(const QString& accountTag)
{
    // A choice already saved on this computer wins over the account's.
    if (LanguagePreference::Read(filePath_)) {
        return false;
    }
    const AppLanguage* language = AppLanguage::FromTag(accountTag);
    if (language == nullptr) {
        return false;
    }
    Save(language);
    return WillChange(language);
}

bool ConsoleLanguage::WillChange(const AppLanguage* choice) const
{
    // A null choice becomes an absent tag, so Resolve goes straight to the system languages.
    // Comparing addresses is enough because each language has one instance.
    const std::optional<QString> tag = choice != nullptr ? std::optional(choice->Tag()) : std::nullopt;
    return &AppLanguage::Resolve(tag, SystemLanguages::Preferred(environment_)) != effective_;
}

bool ConsoleLanguage::Save(const AppLanguage* choice)
{
    try {
        LanguagePreference::Write(filePath_, choice);
        return true;
    } catch (const LanguageFileError& error) {
        qInfo().noquote() << QStringLiteral("Langue non enregistrée : ") +
                                 QString::fromStdString(error.what());
        return false;
    }
}

} // namespace Tarnivex::Localization
