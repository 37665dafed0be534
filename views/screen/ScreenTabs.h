#pragma once

#include "views/screen/ScreenTabSelection.h"

#include "core/Errors.h"
#include "core/Event.h"

#include <algorithm>
#include <vector>

namespace Tarnivex::Views {

// The open tabs of the screen views in opening order, with at most one selected. Opening a tab selects it;
// closing the selected tab selects the tab that takes its place, or the new last one, or none. UI thread.
template <typename T> class ScreenTabs {
public:
    const std::vector<T*>& Items() const { return items_; }
    T* Selected() const { return selected_; }

    // Raised only when the selection really changes.
    Core::Event<const ScreenTabSelection<T>&> SelectionChanged;

    // Adds the item at the end when it is not open yet, then selects it; true when it was added.
    bool Open(T* item)
    {
        Require(item);
        const bool added = std::find(items_.begin(), items_.end(), item) == items_.end();
        if (added)
            items_.push_back(item);
        Select(item);
        return added;
    }

    // Selects an open item; nothing for an item that is not open or already selected.
    void Select(T* item)
    {
        Require(item);
        if (item == selected_ || std::find(items_.begin(), items_.end(), item) == items_.end())
            return;
        T* const previous = selected_;
        selected_ = item;
        SelectionChanged.Raise(ScreenTabSelection<T>{previous, item});
    }

    // Removes the item; false when it was not open.
    bool Close(T* item)
    {
        Require(item);
        const auto at = std::find(items_.begin(), items_.end(), item);
        if (at == items_.end())
            return false;
        const auto index = std::size_t(at - items_.begin());
        items_.erase(at);
        if (item != selected_)
            return true;
        selected_ = items_.empty() ? nullptr : items_[std::min(index, items_.size() - 1)];
        SelectionChanged.Raise(ScreenTabSelection<T>{item, selected_});
        return true;
    }

private:
    static void Require(T* item)
    {
        if (!item)
            throw Core::ArgumentError("item");
    }

    std::vector<T*> items_;
    T* selected_ = nullptr;
};

} // namespace Tarnivex::Views
