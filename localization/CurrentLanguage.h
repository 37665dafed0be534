#pragma once

#include "core/Event.h"
#include "localization/AppLanguage.h"
#include "localization/Environment.h"

#include <QLocale>

#include <optional>

namespace Tarnivex::Localization {

// The language applied to the whole process: the language of texts and, apart from it, the culture that
// formats numbers, dates, counts and sizes. Both are process-wide, so every thread looks texts up and
// formats like the user-interface thread.
class CurrentLanguage {
public:
    // The formatting culture the platform derived from the locale variables, read on first use.
    static QString SystemCulture();

    // English until a language is applied.
    static const AppLanguage& Current();

    // The user-interface culture's name: empty (the invariant culture) before a language is applied,
    // then the language's tag.
    static QString UiCultureName();

    // The formatting culture in force (also the default QLocale once a language is applied).
    static QLocale FormatLocale();

    // Applies the language and raises Changed on this thread, even when the language stays the same.
    static void Apply(const AppLanguage& language);

    // Resolves the tag against the system languages, applies and returns the result.
    static const AppLanguage& ApplyPreference(const std::optional<QString>& preferredTag,
                                              const Environment& environment = Environment::Process());

    // Raised on the thread that applies a language, once the language is in force.
    static const Core::Event<>& Changed();
};

} // namespace Tarnivex::Localization
