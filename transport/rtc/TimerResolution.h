#pragma once

namespace Tarnivex::Transport {

// Held by a screen session while it runs. Linux needs no finer system timer period, so the guard never
// obtains one and stays inactive; an active guard would end its period once, when disposed.
class TimerResolution {
public:
    TimerResolution() = default;
    ~TimerResolution() { Dispose(); }
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

    bool IsActive() const { return active_; }
    void Dispose() { active_ = false; }

private:
    bool active_ = false;
};

} // namespace Tarnivex::Transport
