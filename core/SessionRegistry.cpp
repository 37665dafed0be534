/*
 * Keeps a list of open sessions, each with a function that ends it, and ends them all under one
 * time limit. The list is shared with the registrations, so one destroyed after the registry can
 * still remove its entry. Closing starts one coroutine per session; these count down a shared
 * number, and the last to finish sets the latch the closing call waits on.
 */
#include "SessionRegistry.h"

#include "AsyncLatch.h"
#include "ErrorSink.h"
#include "Trace.h"

#include <algorithm>

namespace Tarnivex::Core {
namespace {

struct Pending {
    int left = 0;
    AsyncLatch allEnded;
};

// Parameters are taken by value because the frame can outlive the caller's list once the limit has
// passed.
QCoro::Task<> EndOne(SessionRegistry::EndFunction end, QString kind, std::chrono::milliseconds limit,
                     std::shared_ptr<Pending> pending)
{
    try {
        co_await end(limit);
    } catch (...) {
        Trace(QStringLiteral("Fin de session (") + kind + QStringLiteral(") en erreur : ") +
              DescribeError(std::current_exception()));
    }
    // A failed ending counts too, or the wait would last the whole limit.
    if (--pending->left == 0)
        pending->allEnded.Set();
}

} // namespace

SessionRegistry::Registration::~Registration()
{
    std::erase_if(entries_->list, [this](const Entry& e) { return e.id == id_; });
}

SessionRegistry::SessionRegistry(TimeSource& time) : time_(time), entries_(std::make_shared<Entries>()) {}

std::unique_ptr<SessionRegistry::Registration> SessionRegistry::Add(QString kind, EndFunction end)
{
    const int id = entries_->nextId++;
    entries_->list.push_back({id, std::move(kind), std::move(end)});
    return std::unique_ptr<Registration>(new Registration(entries_, id));
}

bool SessionRegistry::HasOpenSessions() const
{
    return !entries_->list.empty();
}

int SessionRegistry::Count() const
{
    return static_cast<int>(entries_->list.size());
}

QCoro::Task<> SessionRegistry::EndAllAsync(std::chrono::milliseconds limit)
{
    // A copy: an ending session removes its own registration while the others are still being asked.
    const std::vector<Entry> open = entries_->list;
    if (open.empty())
        co_return;
    auto pending = std::make_shared<Pending>();
    // Set before the loop: a QCoro task starts at once, so an ending that never suspends counts
    // down inside it.
    pending->left = static_cast<int>(open.size());
    for (const Entry& entry : open) {
        // Each ending runs on its own; the frame lives until it is done.
        auto ending = EndOne(entry.end, entry.kind, limit, pending);
    }
    if (pending->allEnded.IsSet())
        co_return;
    const bool ended = co_await pending->allEnded.WaitAsync({}, &time_, limit);
    if (!ended)
        Trace(QStringLiteral("Sessions non terminées à temps : ") + QString::number(pending->left));
}

} // namespace Tarnivex::Core
