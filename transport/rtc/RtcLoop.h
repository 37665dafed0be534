#pragma once

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Tarnivex::Transport::Native {

// The binding's own GLib main loop, on a thread of its own (never the Qt GUI thread).
//
// webrtcbin raises every signal of a connection on one internal thread, and that thread also answers its
// promises: waiting on a promise there, or changing an element's state there, hangs the connection for
// good. So webrtcbin's handlers only copy and Post; the work runs here, in posting order.
class RtcLoop {
public:
    // Starts GStreamer and the loop on first use.
    static RtcLoop& Instance();

    // The bound of queued message bytes.
    static constexpr std::size_t MaxQueuedBytes = 64u << 20;
    // How long a poster waits for room in a full queue.
    static constexpr std::chrono::seconds FullQueueWait{1};

    // Queues `work` to run on the loop thread. `bytes` counts against the bound of queued message bytes:
    // a poster that finds the queue full waits (at most FullQueueWait) for the loop to drain it; if there is
    // still no room, `work` is dropped (the newest goes, with a trace line) and false comes back.
    bool Post(std::function<void()> work, std::size_t bytes = 0);
    bool OnLoopThread() const { return std::this_thread::get_id() == threadId_; }

    // Emits an action whose reply comes through a promise and waits for it, at most `limit`. Never call this
    // on a webrtcbin thread. The reply stays owned by the promise; nullptr on time-out or interruption.
    static GstPromise* WaitPromise(const std::function<void(GstPromise*)>& emit,
                                   std::chrono::milliseconds limit);

    // Emits an action whose reply comes through a promise, without waiting: `then` runs on the loop with the
    // replied promise, or with nullptr once `limit` has passed (the promise is then interrupted). The reply
    // stays owned by the promise, which lives until `then` has returned.
    void Chain(std::function<void(GstPromise*)> emit, std::chrono::milliseconds limit,
               std::function<void(GstPromise*)> then);

    // Runs `work` on the loop once the process's DTLS certificate exists. Every webrtcbin of the process
    // shares that one certificate (the dtls plugin makes it for the first connection that has none and
    // keeps it); the loop has it made on a thread of its own as soon as the binding starts, so that no
    // offer's time limit pays for the key generation and no webrtcbin thread is still making it at exit.
    void AfterCertificate(std::function<void()> work);

    // Counts a description step in flight; exit waits (at most ExitWait) until none is left, so that no
    // webrtcbin thread is still inside an offer while the process's libraries are torn down.
    void BeginStep();
    void EndStep();
    static constexpr std::chrono::seconds ExitWait{10};

    // The folder of the sctp plugin that reassembles messages over 64 KiB, loaded ahead of the system's;
    // empty when there is none.
    static std::string SctpPluginFolder();

private:
    RtcLoop();
    static gboolean Drain(gpointer self);
    void MakeCertificate();
    static void WaitAtExit();

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::thread::id threadId_;
    std::mutex mutex_;
    std::condition_variable drained_;
    std::deque<std::pair<std::function<void()>, std::size_t>> queue_;
    std::size_t queuedBytes_ = 0;
    bool scheduled_ = false;

    std::thread certificateThread_; // joined at exit once the certificate exists
    std::mutex stepsMutex_;
    std::condition_variable stepsChanged_;
    bool certificateReady_ = false;
    std::vector<std::function<void()>> afterCertificate_;
    int steps_ = 0;
};

} // namespace Tarnivex::Transport::Native
