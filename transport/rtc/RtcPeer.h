#pragma once

#include "PeerState.h"

#include "core/AsyncLatch.h"
#include "core/Event.h"
#include "core/OperationCanceledException.h"
#include "core/TimeSource.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <unordered_map>
#include <utility>

namespace Tarnivex::Transport {

// One WebRTC peer connection: owns the engine's connection handle, turns the engine's callbacks into two
// events with copied data, keeps the data channels by label, hands out the local description once gathering
// is over, sends by channel label and disposes everything once. The base of the screen-receiving peer and
// the file-link peer; it adds no channel or track of its own.
//
// Events are raised synchronously on the engine's threads: handlers must be thread-safe, return quickly and
// only queue work. The engine finds the peer through a handle in a table of live peers, never through an
// object address; a released handle resolves to nothing.
class RtcPeer {
public:
    virtual ~RtcPeer();
    RtcPeer(const RtcPeer&) = delete;
    RtcPeer& operator=(const RtcPeer&) = delete;

    Core::Event<RtcPeer&, const PeerState&> StateChanged;
    Core::Event<RtcPeer&, const DataChannelMessage&> MessageReceived;
    // A data channel became open: its label.
    Core::Event<RtcPeer&, const QString&> ChannelOpened;

    // The complete local SDP once gathering is complete, or after 5 s with what was gathered so far.
    // Call on the main thread; a stop raises OperationCanceledException.
    QCoro::Task<QString> LocalDescriptionAfterGatheringAsync(std::stop_token stop);

    bool SendOnChannel(const QString& label, const QString& text);
    bool SendBinary(const QString& label, std::span<const std::uint8_t> bytes);
    int BufferedAmount(const QString& label) const;
    bool IsRelayed() const;
    void Dispose();

    // Runs the action and discards any error it raises.
    static void Guard(const std::function<void()>& action);
    // Resolves a callback's user pointer to a live peer of the wanted type, else nullptr.
    template <typename T> static T* From(void* user) { return dynamic_cast<T*>(Resolve(user)); }

    // The gathering time limit.
    static constexpr std::chrono::seconds GatheringLimit{5};

protected:
    RtcPeer(const QStringList& iceServers, bool negotiation, Core::TimeSource& time);

    // Sets the local description to an offer and returns it after gathering (at most 5 s). Main thread.
    QCoro::Task<QString> CreateOfferAsync(std::stop_token stop);
    // Applies the remote side's answer; the engine's refusal raises. Main thread; it never waits there, and a
    // stop raises OperationCanceledException.
    QCoro::Task<void> ApplyAnswerAsync(const QString& sdp, std::stop_token stop = {});

    // Registers a channel created by this side or opened by the remote side.
    void Track(int channel);
    QString ReadLocalDescription() const;
    std::pair<QString, QString> ReadSelectedPair() const;

    int Connection() const { return peerConnection_; }
    Core::TimeSource& Time() const { return time_; }
    void* SelfHandle() const { return selfHandle_; }
    bool IsDisposed() const { return disposed_.load() != 0; }
    // The channel with that label, or -1.
    int ChannelOf(const QString& label) const;
    // The label of a channel this peer tracks, or none.
    std::optional<QString> LabelOf(int channel) const;
    static bool SendBytes(int channel, std::span<const std::uint8_t> bytes);
    static bool SendText(int channel, const QString& text);

private:
    static RtcPeer* Resolve(void* user);
    static void OnState(int pc, int state, void* user);
    static void OnGathering(int pc, int state, void* user);
    static void OnDataChannel(int pc, int dc, void* user);
    static void OnMessage(int id, const char* message, int size, void* user);
    static void OnChannelOpen(int id, void* user);

    Core::TimeSource& time_;
    std::shared_ptr<Core::AsyncLatch> gathered_ = std::make_shared<Core::AsyncLatch>();
    mutable std::shared_mutex channelsLock_;
    std::unordered_map<int, QString> labelsByChannel_;
    std::unordered_map<QString, int> channelsByLabel_;
    std::atomic<int> disposed_{0};
    int peerConnection_ = -1;
    void* selfHandle_ = nullptr;
};

} // namespace Tarnivex::Transport
