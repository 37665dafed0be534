#include "CurrentLanguage.h"

#include "localization/SystemLanguages.h"

#include <atomic>
#include <map>
#include <mutex>

namespace Tarnivex::Localization {

namespace {

struct State {
    std::mutex mutex;
    QString systemCulture;
    const AppLanguage* applied = nullptr;
    QLocale formatLocale;
    std::map<quint64, CurrentLanguage::Handler> handlers;
    quint64 nextId = 1;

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
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(state.mutex);
        state.formatLocale = AppLanguage::FormatCulture(language, state.systemCulture);
        QLocale::setDefault(state.formatLocale);
        state.applied = &language;
        for (const auto& [id, handler] : state.handlers) {
            handlers.push_back(handler);
        }
    }
    for (const Handler& handler : handlers) {
        handler();
    }
}

const AppLanguage& CurrentLanguage::ApplyPreference(const std::optional<QString>& preferredTag,
                                                    const Environment& environment)
{
    const AppLanguage& language = AppLanguage::Resolve(preferredTag, SystemLanguages::Preferred(environment));
    Apply(language);
    return language;
}

quint64 CurrentLanguage::AddChangedHandler(Handler handler)
{
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    const quint64 id = state.nextId++;
    state.handlers.emplace(id, std::move(handler));
    return id;
}

void CurrentLanguage::RemoveChangedHandler(quint64 id)
{
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    state.handlers.erase(id);
}

} // namespace Tarnivex::Localization
