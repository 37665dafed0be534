#pragma once

#include "core/Errors.h"
#include "localization/CurrentLanguage.h"

#include <atomic>
#include <functional>
#include <memory>

namespace Tarnivex::Localization {

// A value delivered at subscription and again after every language change, on the thread that applies
// the language.
template <typename T> class LanguageObservable {
public:
    using Factory = std::function<T()>;
    using Observer = std::function<void(const T&)>;

    // Detaches its observer when disposed or destroyed; disposing again does nothing.
    class Subscription {
    public:
        Subscription() = default;
        explicit Subscription(quint64 id) : id_(id) {}
        Subscription(Subscription&& other) noexcept : id_(other.id_.exchange(0)) {}
        Subscription& operator=(Subscription&& other) noexcept
        {
            if (this != &other) {
                Dispose();
                id_ = other.id_.exchange(0);
            }
            return *this;
        }
        ~Subscription() { Dispose(); }

        void Dispose()
        {
            if (const quint64 id = id_.exchange(0); id != 0) {
                CurrentLanguage::RemoveChangedHandler(id);
            }
        }

    private:
        std::atomic<quint64> id_{0};
    };

    explicit LanguageObservable(Factory factory) : factory_(std::move(factory)) {}

    [[nodiscard]] Subscription Subscribe(Observer observer) const
    {
        if (!observer) {
            throw Core::ArgumentError("observer");
        }
        observer(factory_());
        auto shared = std::make_shared<Observer>(std::move(observer));
        Factory factory = factory_;
        return Subscription(CurrentLanguage::AddChangedHandler([shared, factory] { (*shared)(factory()); }));
    }

private:
    Factory factory_;
};

} // namespace Tarnivex::Localization
