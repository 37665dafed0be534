#pragma once

#include <QDebug>
#include <QString>

#include <functional>

namespace Tarnivex::Views {

// What a change of the selected tab carries: the tab selected before and the one selected after (either may
// be none). Compared by value; T is held by pointer, so items compare by identity.
template <typename T> struct ScreenTabSelection {
    T* Previous = nullptr;
    T* Current = nullptr;

    bool operator==(const ScreenTabSelection&) const = default;

    // "ScreenTabSelection { Previous = …, Current = … }", an item as its own debug text, nothing for none.
    QString ToString() const
    {
        const auto text = [](T* item) {
            QString s;
            if (item)
                QDebug(&s).noquote().nospace() << item;
            return s;
        };
        return QStringLiteral("ScreenTabSelection { Previous = %1, Current = %2 }")
            .arg(text(Previous), text(Current));
    }
};

} // namespace Tarnivex::Views

template <typename T> struct std::hash<Tarnivex::Views::ScreenTabSelection<T>> {
    std::size_t operator()(const Tarnivex::Views::ScreenTabSelection<T>& s) const noexcept
    {
        const std::size_t a = std::hash<T*>{}(s.Previous);
        return a ^ (std::hash<T*>{}(s.Current) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
