#pragma once

#include "core/Errors.h"
#include "localization/CurrentLanguage.h"

#include <functional>
#include <memory>

namespace Tarnivex::Localization {

// A value delivered at subscription and again after every language change, on the thread that applies
// the language.
template <typename T> class LanguageObservable {
public:
    using Factory = std::function<T()>;
    using Observer = std::function<void(const T&)>;

    explicit LanguageObservable(Factory factory) : factory_(std::move(factory)) {}

    // The observer runs no more once the subscription ends.
    [[nodiscard]] Core::Subscription Subscribe(Observer observer) const
    {
        if (!observer) {
            throw Core::ArgumentError("observer");
        }
        observer(factory_());
        auto shared = std::make_shared<Observer>(std::move(observer));
        Factory factory = factory_;
        return CurrentLanguage::Changed().Subscribe([shared, factory] { (*shared)(factory()); });
    }

private:
    Factory factory_;
};

} // namespace Tarnivex::Localization
