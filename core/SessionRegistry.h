#pragma once

#include "TimeSource.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace Tarnivex::Core {

// The device sessions and views that are open, as the shell's close path sees them: whoever opens one
// registers how to end it, and the registration ends with the object that holds it. The shell asks whether
// any is open before the main window closes, and ends them all within a time limit.
class SessionRegistry {
public:
    // Ends one session; gives up by itself after the limit it is given and never throws.
    using EndFunction = std::function<QCoro::Task<>(std::chrono::milliseconds limit)>;

private:
    struct Entries;

public:
    class Registration {
    public:
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class SessionRegistry;
        Registration(std::shared_ptr<Entries> entries, int id) : entries_(std::move(entries)), id_(id) {}
        std::shared_ptr<Entries> entries_;
        int id_;
    };

    explicit SessionRegistry(TimeSource& time = TimeSource::System());

    // `kind` names the session in trace lines ("écran", "fichiers"…).
    [[nodiscard]] std::unique_ptr<Registration> Add(QString kind, EndFunction end);

    bool HasOpenSessions() const;
    int Count() const;

    // Ends every open session at the same time and waits for all of them, at most `limit`; a session that has
    // not ended by then is left to finish on its own. Never throws.
    QCoro::Task<> EndAllAsync(std::chrono::milliseconds limit);

private:
    struct Entry {
        int id;
        QString kind;
        EndFunction end;
    };
    struct Entries {
        std::vector<Entry> list;
        int nextId = 1;
    };
    TimeSource& time_;
    std::shared_ptr<Entries> entries_;
};

} // namespace Tarnivex::Core
