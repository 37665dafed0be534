#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Tarnivex::Transport {

class RtcPeer;

// An event of a peer: handlers run synchronously on the thread that raises it (the engine's), each one
// guarded, so that a handler's error never stops the next one.
template <typename Arg> class PeerEvent {
public:
    using Handler = std::function<void(RtcPeer& sender, const Arg& arg)>;

    int Subscribe(Handler handler)
    {
        std::lock_guard lock(mutex_);
        handlers_.emplace_back(++last_, std::move(handler));
        return last_;
    }
    void Unsubscribe(int token)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(handlers_, [token](const auto& h) { return h.first == token; });
    }
    bool HasSubscribers() const
    {
        std::lock_guard lock(mutex_);
        return !handlers_.empty();
    }
    void Raise(RtcPeer& sender, const Arg& arg) const
    {
        std::vector<std::pair<int, Handler>> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        for (const auto& h : handlers) {
            try {
                h.second(sender, arg);
            } catch (...) {
            }
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Handler>> handlers_;
    int last_ = 0;
};

// An event without data.
struct NoEventData {};

} // namespace Tarnivex::Transport
