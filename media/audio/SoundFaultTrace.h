#pragma once

#include <QString>

#include <atomic>
#include <exception>
#include <functional>

namespace Tarnivex::Media {

// The trace line of a session's sound device that cannot open. Its thread reopens it twice a second for as
// long as it runs (SoundThread), and each attempt fails the same way: the session writes the first failure
// and keeps the later ones to itself, so that a console without a sound server says so once.
// Safe to call from any thread.
class SoundFaultTrace {
public:
    using Sink = std::function<void(const QString& line)>;

    // `prefix` starts the line ("Lecture du son : "); without a sink the line goes to Core::Trace.
    explicit SoundFaultTrace(QString prefix, Sink sink = {});

    // Writes the failure unless one was written before; true when this call wrote it.
    bool Report(const std::exception_ptr& failure);

private:
    const QString prefix_;
    const Sink sink_;
    std::atomic_flag written_;
};

} // namespace Tarnivex::Media
