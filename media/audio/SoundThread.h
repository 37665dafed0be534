#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace Tarnivex::Media {

using AudioFaultHandler = std::function<void(const std::exception_ptr& failure)>;

// The thread behind a capture or a player: runs the stream body until stopped, reports each failure once
// and starts the stream again 500 ms later; a missing sound client library ends it after one report.
// Stopping waits 2 s at most: a thread stuck in the sound server is left to end on its own, and nothing it
// does after that reaches the owner.
class SoundThread {
    struct State;

public:
    // What the body reaches of its thread while it runs.
    class Gate {
    public:
        // Runs `callback` unless the owner has stopped the thread (the frame sender, for example).
        void Deliver(const std::function<void()>& callback);

    private:
        friend class SoundThread;
        explicit Gate(State& state) : state_(state) {}
        State& state_;
    };
    using Body = std::function<void(std::stop_token stop, Gate& gate)>;

    static constexpr std::chrono::milliseconds ReopenDelay{500};
    static constexpr std::chrono::milliseconds JoinLimit{2000};

    // `onFaulted` (may be empty) is subscribed before the thread starts, so that no report is missed.
    SoundThread(std::string name, std::string missingServerText, Body body, AudioFaultHandler onFaulted,
                std::chrono::milliseconds joinLimit = JoinLimit);
    ~SoundThread();
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    void OnFaulted(AudioFaultHandler handler);
    void Stop();
    // The thread's loop has ended (stopped, or the sound client library is missing).
    bool Ended() const;

private:
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::chrono::milliseconds joinLimit_;
    std::thread thread_;
    bool stopped_ = false;
};

} // namespace Tarnivex::Media
