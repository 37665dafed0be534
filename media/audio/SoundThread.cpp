/*
 * Runs a stream body in a loop on its own thread, pausing ReopenDelay after each return or
 * failure, until a stop is requested or the sound library proves missing. Thread and owner share
 * one State through a shared_ptr, so the thread can outlive its SoundThread. endMutex covers the
 * ended flag and the timed waits, callbackMutex the calls into the owner.
 */
#include "media/audio/SoundThread.h"

#include "media/audio/AudioErrors.h"

#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/Trace.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Tarnivex::Media {

struct SoundThread::State {
    std::string name;
    std::string missingServerText;
    Body body;
    std::stop_source stop;

    std::mutex endMutex;
    // The _any variant has a wait_for that takes a stop_token, which lets a stop request cut the
    // reopen pause short.
    std::condition_variable_any endChanged;
    bool ended = false;

    // Guards the owner's callbacks: once closed, nothing more reaches the owner.
    std::recursive_mutex callbackMutex;
    bool closed = false;
    std::vector<AudioFaultHandler> handlers;

    // Handlers run with callbackMutex held; it is recursive, so a handler may call OnFaulted from
    // inside its own call.
    void RaiseFaulted(const std::exception_ptr& failure)
    {
        std::lock_guard lock(callbackMutex);
        if (closed)
            return;
        // A copy: a handler may subscribe another one.
        const auto current = handlers;
        for (const auto& handler : current) {
            try {
                handler(failure);
            } catch (...) {
                // A subscriber's failure must not end the sound thread.
                Core::Trace(QStringLiteral("Son : abonné en échec : ") +
                            Core::DescribeError(std::current_exception()));
            }
        }
    }
};

namespace {

// pthread names hold 15 bytes; cut on a UTF-8 character boundary.
std::string ShortThreadName(const std::string& name)
{
    if (name.size() <= 15)
        return name;
    std::size_t end = 15;
    // name[end] is the first byte cut off. If bytes 14 and 15 form one "é", name[15] is a
    // continuation byte, so end drops to 14 and the whole character goes.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

std::exception_ptr MissingLibraryFailure(const std::string& text)
{
    try {
        // Must run while the library error is being handled: throw_with_nested stores the current
        // exception inside the new one, where rethrow_if_nested finds it.
        std::throw_with_nested(Core::InvalidOperationError(text));
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

SoundThread::SoundThread(std::string name, std::string missingServerText, Body body,
                         AudioFaultHandler onFaulted, std::chrono::milliseconds joinLimit)
    : state_(std::make_shared<State>()), joinLimit_(joinLimit)
{
    state_->name = std::move(name);
    state_->missingServerText = std::move(missingServerText);
    state_->body = std::move(body);
    if (onFaulted)
        state_->handlers.push_back(std::move(onFaulted));
    // Started last, once State is filled in; the thread gets its own shared_ptr copy.
    thread_ = std::thread(&SoundThread::Run, state_);
}

SoundThread::~SoundThread()
{
    Stop();
}

void SoundThread::OnFaulted(AudioFaultHandler handler)
{
    std::lock_guard lock(state_->callbackMutex);
    state_->handlers.push_back(std::move(handler));
}

void SoundThread::Gate::Deliver(const std::function<void()>& callback)
{
    // The test and the call share one lock, so the owner cannot be closed between them.
    std::lock_guard lock(state_.callbackMutex);
    if (state_.closed || state_.stop.stop_requested())
        return;
    callback();
}

void SoundThread::Run(const std::shared_ptr<State>& state)
{
    pthread_setname_np(pthread_self(), ShortThreadName(state->name).c_str());
    // Above normal priority where the system allows it; an unprivileged user keeps the normal one.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5);

    const std::stop_token stop = state->stop.get_token();
    Gate gate(*state);
    while (!stop.stop_requested()) {
        try {
            state->body(stop, gate);
        } catch (const SoundLibraryMissingError&) {
            state->RaiseFaulted(MissingLibraryFailure(state->missingServerText));
            break;
        } catch (...) {
            if (!stop.stop_requested())
                state->RaiseFaulted(std::current_exception());
        }
        std::unique_lock lock(state->endMutex);
        // The predicate is constantly false, so a notification does not shorten the pause: it
        // lasts the full 500 ms unless a stop is requested.
        state->endChanged.wait_for(lock, stop, ReopenDelay, [] { return false; });
    }
    std::lock_guard lock(state->endMutex);
    state->ended = true;
    state->endChanged.notify_all();
}

void SoundThread::Stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    state_->stop.request_stop();
    // A thread cannot join itself, and waiting here for its own end would use up the whole limit.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Stopped from one of its own callbacks: it ends once the callback returns.
        thread_.detach();
        return;
    }
    bool ended = false;
    {
        std::unique_lock lock(state_->endMutex);
        ended = state_->endChanged.wait_for(lock, joinLimit_, [&] { return state_->ended; });
    }
    if (ended) {
        thread_.join();
    } else {
        Core::Trace(QString::fromStdString(state_->name) +
                    QStringLiteral(" : arrêt en retard, le fil se termine seul (jeton d'arrêt laissé au "
                                   "ramasse-miettes)."));
        thread_.detach();
    }
    // Taking this lock waits for a callback in progress; once closed is set, a detached thread
    // finds it and reports nothing more.
    std::lock_guard lock(state_->callbackMutex);
    state_->closed = true;
}

} // namespace Tarnivex::Media

namespace Tarnivex::Media {

bool SoundThread::Ended() const
{
    std::lock_guard lock(state_->endMutex);
    return state_->ended;
}

} // namespace Tarnivex::Media
