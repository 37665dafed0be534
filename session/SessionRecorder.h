#pragma once

// Records the remote screens of a screen session for the server: each screen's H.264 stream goes into
// fragmented MP4 parts, and each part is uploaded as one server recording (created, appended in chunks
// of at most 1 MiB at explicit offsets, completed with its duration). Parts rotate before the server's
// size limit at a key frame; recording pauses while the uploads fall behind. When the server refuses
// for good, the recorder stops and raises Interrupted once.

#include "core/Event.h"
#include "core/TimeSource.h"
#include "transport/rtc/PeerState.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Tarnivex::Server {
class ApiClient;
}

namespace Tarnivex::Transport {
class ScreenReceiverPeer;
}

namespace Tarnivex::Session {

class SessionRecorder {
public:
    using KeyFrameRequest = std::function<void(int screen)>;
    using InterruptedHandler = std::function<void()>;

    // The frame queue between the transport and the recording loop, for all screens together: at most
    // this many units (36 a screen, as a screen's decode queue, for four screens) and this many bytes (one
    // unit of the largest size the transport hands on fits). A unit that finds it full is dropped, and so
    // is every later unit of its screen up to the next key frame, which the loop asks the agent for.
    static constexpr std::size_t QueueCapacity = 144;
    static constexpr std::int64_t QueueBytes = std::int64_t{128} * 1024 * 1024;

    // The API client and the time source must outlive the recorder; the recording loop starts at once, on
    // a thread of its own, which also calls `requestKeyFrame`. The API client's thread (the one
    // constructing the recorder, the main thread's event loop) runs the uploads.
    SessionRecorder(Server::ApiClient& api, QUuid request, QUuid session, KeyFrameRequest requestKeyFrame,
                    Core::TimeSource& time = Core::TimeSource::System());
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Queues one received access unit; any thread, never blocks; ignored once disabled, dropped when the
    // queue is full (see QueueCapacity).
    void Add(Transport::ReceivedFrame frame);
    // Adds what the peer's screen tracks receive from now on, on the peer's thread, until the disposal.
    void Follow(Transport::ScreenReceiverPeer& peer);
    // Raised at most once, on the thread of the failing upload. Set before the first frame.
    void SetInterruptedHandler(InterruptedHandler handler);
    // First call only: frames are ignored from now on, and Interrupted is raised.
    void Disable();
    // Finishes the parts and waits up to 10 s for their uploads; later calls complete at once.
    // Call on the API client's thread.
    QCoro::Task<void> DisposeAsync();

private:
    struct State;
    std::shared_ptr<State> state_;
    // Last, so that it ends first.
    Core::Subscription frames_;
};

} // namespace Tarnivex::Session
