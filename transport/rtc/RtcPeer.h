#pragma once

#include "PeerState.h"

#include "core/AsyncLatch.h"
#include "core/Event.h"
#include "core/OperationCanceledException.h"
#include "core/TimeSource.h"
#include "core/UnexpectedErrors.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <unordered_map>
#include <utility>

namespace Tarnivex::Transport {

namespace Native {
class RtcDataChannel;
class RtcPeerConnection;
} // namespace Native

// One WebRTC peer connection: holds the binding's connection, turns its sinks into events, keeps the data
// channels by label, hands out the local description once gathering is over, sends by channel label and
// disposes everything once. The base of the screen-receiving peer and the file-link peer; it adds no channel
// or track of its own.
//
// Events are raised synchronously on the binding's threads: handlers must be thread-safe, return quickly and
// only queue work. Every sink the peer gives the binding holds this peer weakly (SinkOf): once Dispose has
// returned, none runs, and Dispose waits for the ones in flight on other threads.
class RtcPeer {
public:
    virtual ~RtcPeer();
    RtcPeer(const RtcPeer&) = delete;
    RtcPeer& operator=(const RtcPeer&) = delete;

    Core::Event<RtcPeer&, const PeerState&> StateChanged;
    // The messages of every channel that has no route of its own (RouteChannel).
    Core::Event<RtcPeer&, const DataChannelMessage&> MessageReceived;
    // A data channel became open: its label.
    Core::Event<RtcPeer&, const QString&> ChannelOpened;

    // Hands every message of the channel `label` to `sink` on the binding's loop, instead of raising
    // MessageReceived: a channel whose reader lives in transport (the "files" channel and its engine) is read
    // there, and its messages go no further. Set before the offer; the sink holds what it writes into weakly.
    void RouteChannel(const QString& label, std::function<void(const QByteArray&)> sink);

    // The complete local SDP once gathering is complete, or after 5 s with what was gathered so far.
    // Call on the main thread; a stop raises OperationCanceledException.
    QCoro::Task<QString> LocalDescriptionAfterGatheringAsync(std::stop_token stop);

    bool SendOnChannel(const QString& label, const QString& text);
    bool SendBinary(const QString& label, std::span<const std::uint8_t> bytes);
    int BufferedAmount(const QString& label) const;
    bool IsRelayed() const;
    void Dispose();

    // Runs the action and reports any error it raises to the unexpected-error sink.
    static void Guard(const std::function<void()>& action);

    // The gathering time limit.
    static constexpr std::chrono::seconds GatheringLimit{5};

protected:
    RtcPeer(const QStringList& iceServers, bool negotiation, Core::TimeSource& time);

    // Sets the local description to an offer and returns it after gathering (at most 5 s). Main thread.
    QCoro::Task<QString> CreateOfferAsync(std::stop_token stop);
    // Applies the remote side's answer; the engine's refusal raises. Main thread; it never waits there, and a
    // stop raises OperationCanceledException.
    QCoro::Task<void> ApplyAnswerAsync(const QString& sdp, std::stop_token stop = {});

    // Keeps a channel created by this side or opened by the remote side, and reads it.
    void Track(const std::shared_ptr<Native::RtcDataChannel>& channel);
    QString ReadLocalDescription() const;
    std::pair<QString, QString> ReadSelectedPair() const;

    Native::RtcPeerConnection& Connection() const { return *connection_; }
    Core::TimeSource& Time() const { return time_; }
    bool IsDisposed() const { return disposed_.load() != 0; }
    // The channel with that label, or none.
    std::shared_ptr<Native::RtcDataChannel> ChannelOf(const QString& label) const;
    static bool SendBytes(Native::RtcDataChannel* channel, std::span<const std::uint8_t> bytes);
    static bool SendText(Native::RtcDataChannel* channel, const QString& text);

    // A sink for the binding that holds `self` (this peer, as its own type) weakly: it does nothing once the
    // peer is disposed, and hands what `f` raises to the unexpected-error sink.
    template <typename Peer, typename F> auto SinkOf(Peer* self, F f) const
    {
        return [owner = std::weak_ptr<Peer>(std::shared_ptr<Peer>(anchor_, self)),
                f = std::move(f)](auto&&... args) {
            if (const auto peer = owner.lock()) {
                try {
                    f(*peer, std::forward<decltype(args)>(args)...);
                } catch (...) {
                    Core::UnexpectedErrors::ReportTask(std::current_exception());
                }
            }
        };
    }

private:
    void ReadChannel(const std::shared_ptr<Native::RtcDataChannel>& channel, const QString& label,
                     std::function<void(const QByteArray&)> route);

    Core::TimeSource& time_;
    std::shared_ptr<Core::AsyncLatch> gathered_ = std::make_shared<Core::AsyncLatch>();
    // What the sinks hold weakly: an owner that deletes nothing, let go by Dispose.
    std::shared_ptr<RtcPeer> anchor_;
    mutable std::shared_mutex channelsLock_;
    std::unordered_map<QString, std::shared_ptr<Native::RtcDataChannel>> channelsByLabel_;
    std::unordered_map<QString, std::function<void(const QByteArray&)>> routes_;
    std::atomic<int> disposed_{0};
    std::shared_ptr<Native::RtcPeerConnection> connection_;
};

} // namespace Tarnivex::Transport
