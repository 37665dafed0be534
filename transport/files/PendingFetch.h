#pragma once

#include "FileTransferEngine.h"
#include "core/AsyncPromise.h"

#include <optional>

namespace Tarnivex::Transport::Files {

// A fetch of the engine waiting for the peer's offer (no refusal) or refusal. The answer is given from any
// thread; the waiter resumes through the main thread's event loop.
struct FileTransferEngine::PendingFetch {
    QString localPath;
    bool replace = false;
    Core::AsyncPromise<std::optional<Localization::CodedText>> answer;
};

} // namespace Tarnivex::Transport::Files
