#pragma once

#include "RtcPeerConnection.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace Tarnivex::Transport::Native {

// One data channel of a connection, made by RtcPeerConnection. Its sinks run on the binding's loop.
class RtcDataChannel final {
    struct Private {};

public:
    // A message's bytes, copied once out of webrtcbin (a text message as its UTF-8 bytes); `text` tells
    // the two kinds apart.
    using MessageSink = std::function<void(QByteArray&& data, bool text)>;
    using OpenSink = std::function<void()>;

    RtcDataChannel(Private, std::weak_ptr<RtcPeerConnection> connection, GstWebRTCDataChannel* channel);
    ~RtcDataChannel();
    RtcDataChannel(const RtcDataChannel&) = delete;
    RtcDataChannel& operator=(const RtcDataChannel&) = delete;

    const std::string& Label() const { return label_; }
    void OnMessage(MessageSink sink) { onMessage_ = std::move(sink); }
    void OnOpen(OpenSink sink) { onOpen_ = std::move(sink); }

    bool IsOpen() const;
    // False (with a trace line) for an empty message, one over the smaller of the two sides' limits, a
    // closed channel or one webrtcbin refuses.
    bool Send(std::span<const std::uint8_t> bytes);
    std::uint64_t BufferedAmount() const;

private:
    friend class RtcPeerConnection;
    friend struct RtcSignals;

    std::weak_ptr<RtcPeerConnection> connection_;
    GstWebRTCDataChannel* channel_ = nullptr;
    std::string label_;
    MessageSink onMessage_;
    OpenSink onOpen_;
};

} // namespace Tarnivex::Transport::Native
