#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Tarnivex::Session {

// An event of the screen session: a subscription is added atomically (a new list replaces the old one), and
// raising reads the list without a lock, so it can run on any of the session's threads. A handler's error
// never stops the handlers after it.
template <typename Arg> class ViewerEvent {
public:
    using Handler = std::function<void(const Arg&)>;

    void Subscribe(Handler handler)
    {
        std::lock_guard lock(mutex_);
        auto handlers = std::make_shared<std::vector<Handler>>();
        if (const auto current = handlers_.load())
            *handlers = *current;
        handlers->push_back(std::move(handler));
        handlers_.store(std::move(handlers));
    }

    bool HasSubscribers() const
    {
        const auto handlers = handlers_.load();
        return handlers && !handlers->empty();
    }

    void Raise(const Arg& arg) const
    {
        const std::shared_ptr<const std::vector<Handler>> handlers = handlers_.load();
        if (!handlers)
            return;
        for (const Handler& handler : *handlers) {
            try {
                handler(arg);
            } catch (...) {
            }
        }
    }

private:
    std::mutex mutex_;
    std::atomic<std::shared_ptr<const std::vector<Handler>>> handlers_;
};

} // namespace Tarnivex::Session
