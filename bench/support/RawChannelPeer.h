#pragma once

// A peer written on webrtcbin alone, with its own small code (never the console's binding): the far side of
// the data-channel benchmarks when it answers, and their reference when it offers. Data channels only: it
// answers the media of an offer without sending any.

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Kestova::Bench {

class RawChannelPeer {
public:
    // Called on webrtcbin's thread for every message received: it returns quickly.
    using MessageHandler =
        std::function<void(const std::string& label, const std::uint8_t* data, std::size_t size)>;

    // `echoed`: the labels whose messages go straight back on the channel they came on.
    explicit RawChannelPeer(MessageHandler handler = {}, std::set<std::string> echoed = {});
    ~RawChannelPeer();
    RawChannelPeer(const RawChannelPeer&) = delete;
    RawChannelPeer& operator=(const RawChannelPeer&) = delete;

    // The offering side: one ordered, reliable channel per label; the offer once its candidates are gathered.
    std::string Offer(const std::vector<std::string>& labels);
    void ApplyAnswer(const std::string& answer);
    // The answering side: the answer once its candidates are gathered.
    std::string Answer(const std::string& offer);

    bool IsOpen(const std::string& label) const;
    bool Send(const std::string& label, const void* data, std::size_t size);
    std::uint64_t Buffered(const std::string& label) const;
    std::int64_t ReceivedBytes() const { return receivedBytes_.load(); }

private:
    struct Channel {
        RawChannelPeer* Peer = nullptr;
        std::string Label;
        GstWebRTCDataChannel* Object = nullptr;
        bool Echo = false;
    };

    void Adopt(GstWebRTCDataChannel* channel);
    GstWebRTCDataChannel* Find(const std::string& label) const;
    std::string LocalAfterGathering();
    static void OnData(GstWebRTCDataChannel* object, GBytes* bytes, gpointer context);

    MessageHandler handler_;
    std::set<std::string> echoed_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable gathered_;
    std::vector<std::unique_ptr<Channel>> channels_;
    std::atomic<std::int64_t> receivedBytes_{0};
};

} // namespace Kestova::Bench
