#pragma once

#include "localization/AppLanguage.h"
#include "localization/Environment.h"

#include <QString>

namespace Tarnivex::Localization {

// The technician's saved language choice on this computer and the language in effect for this run.
class ConsoleLanguage {
public:
    explicit ConsoleLanguage(QString filePath, const Environment& environment = Environment::Process());

    // Created on first use with the default file path; the composition root hands it on.
    static ConsoleLanguage& Shared();

    // <local data folder>/Tarnivex/language, computed without touching the disk.
    static QString DefaultFilePath(const Environment& environment = Environment::Process());

    const QString& FilePath() const { return filePath_; }

    // The language applied by Start; English before.
    const AppLanguage& Effective() const { return *effective_; }

    // Reads the saved choice, applies the resolved language to the process and returns it. Called once at
    // start-up; the caller hands the tag on to the server access layer as its display language.
    const AppLanguage& Start();

    // Saves the account's language when this computer has no saved choice; true when that choice would
    // change the language at the next start.
    bool Adopt(const QString& accountTag);

    // Whether the choice (none: follow the system) would give another language at the next start.
    bool WillChange(const AppLanguage* choice) const;

    // Records the choice; false when the file could not be written (a trace line says why).
    bool Save(const AppLanguage* choice);

private:
    QString filePath_;
    const Environment& environment_;
    const AppLanguage* effective_;
};

} // namespace Tarnivex::Localization
