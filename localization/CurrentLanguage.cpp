/*
 * Holds the language and formatting locale of the whole process in one state, created on first
 * use. Apply replaces both under the mutex and then raises the event. The readers take the same
 * mutex and return copies, or a reference to a language object that is never replaced.
 * ApplyPreference resolves a tag first and then goes through Apply.
 */
#include "CurrentLanguage.h"

#include "localization/SystemLanguages.h"

#include <mutex>

namespace Tarnivex::Localization {

namespace {

struct State {
    std::mutex mutex;
    QString systemCulture;
    const AppLanguage* applied = nullptr;
    QLocale formatLocale;
    Core::Event<> changed;

    State() : systemCulture(QLocale::system().name()), formatLocale(QLocale::system()) {}
};

State& Shared()
{
    static State state;
    return state;
}

} // namespace

QString CurrentLanguage::SystemCulture()
{
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.systemCulture;
}

const AppLanguage& CurrentLanguage::Current()
{
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.applied != nullptr ? *state.applied : AppLanguage::English();
}

QString CurrentLanguage::UiCultureName()
{
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.applied != nullptr ? state.applied->Tag() : QString();
}

QLocale CurrentLanguage::FormatLocale()
{
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.formatLocale;
}

void CurrentLanguage::Apply(const AppLanguage& language)
{
    State& state = Shared();
    {
        std::lock_guard lock(state.mutex);
        // Starts from the stored system culture, not the locale in force, so switching loses
        // nothing: with "de_AT", German gives "de-AT", French "fr-CH", and German again "de-AT".
        state.formatLocale = AppLanguage::FormatCulture(language, state.systemCulture);
        QLocale::setDefault(state.formatLocale);
        state.applied = &language;
    }
    // Raised after the lock is released, because a handler that calls Current or FormatLocale
    // would otherwise lock the same non-recursive mutex twice on one thread. Handlers already see
    // the new values.
    state.changed.Raise();
}

const AppLanguage& CurrentLanguage::ApplyPreference(const std::optional<QString>& preferredTag,
                                                    const Environment& environment)
{
    const AppLanguage& language = AppLanguage::Resolve(preferredTag, SystemLanguages::Preferred(environment));
    Apply(language);
    return language;
}

const Core::Event<>& CurrentLanguage::Changed()
{
    return Shared().changed;
}

} // namespace Tarnivex::Localization
