#pragma once

#include "FileTransferEngine.h"
#include "core/AsyncLatch.h"
#include "core/PostToMain.h"

#include <QCoreApplication>

#include <memory>
#include <mutex>
#include <optional>

namespace Tarnivex::Transport::Files::Detail {

// An answer awaited by a coroutine of the main thread and given from any thread. The waiter resumes through
// the main thread's event loop, never on the thread that completes the answer.
template <typename T> struct PendingAnswer {
    std::mutex lock;
    bool done = false;
    std::optional<T> value;
    Core::AsyncLatch latch;

    static void Complete(const std::shared_ptr<PendingAnswer>& pending, T value)
    {
        {
            std::lock_guard guard(pending->lock);
            if (pending->done) {
                return;
            }
            pending->done = true;
            pending->value = std::move(value);
        }
        if (QCoreApplication::instance()) {
            Core::PostToMain([pending] { pending->latch.Set(); });
        }
    }

    std::optional<T> Value()
    {
        std::lock_guard guard(lock);
        return value;
    }
};

} // namespace Tarnivex::Transport::Files::Detail

namespace Tarnivex::Transport::Files {

// A fetch of the engine waiting for the peer's offer or refusal.
struct FileTransferEngine::PendingFetch {
    QString localPath;
    bool replace = false;
    std::shared_ptr<Detail::PendingAnswer<std::optional<CodedText>>> answer =
        std::make_shared<Detail::PendingAnswer<std::optional<CodedText>>>();
};

} // namespace Tarnivex::Transport::Files
