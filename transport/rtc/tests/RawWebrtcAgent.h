#pragma once

// The remote side of the binding's tests: a peer written straight on webrtcbin with its own small code,
// never with the console's binding. It answers an offer, sends H.264 and Opus with GStreamer's own
// encoders and payloaders, takes the console's data channels, records what it receives and echoes
// messages back.

#include "WaitUntil.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Kestova::Testing::Rtc {

struct RawAgentOptions {
    std::vector<int> videoPayloadTypes;         // H.264 sent on these payload types
    std::optional<int> soundPayloadType;        // Opus sent on it
    int slices = 1;                             // slices per picture
    std::optional<int> maxMessageSize = 262144; // announced in the answer; none when empty
    bool echo = true;
    int dropEveryNthVideoPacket = 0; // lost on the way out, after the payloader
    bool keepMessages = true;        // false: only count them (benchmarks)
    bool retransmit = true;          // answer NACKs with RTX (rtx in the answer)
    std::string turnServer; // "turn://user:password@host:port", given before gathering; none when empty
    std::optional<int>
        rtpPayloadType; // H.264 RTP that the test writes itself (SendRtp), on this payload type
};

class RawWebrtcAgent {
public:
    struct Message {
        std::string label;
        std::string data;
        bool text = false;
    };
    struct ChannelInfo {
        bool ordered = true;
        int maxRetransmits = -1;
    };

    explicit RawWebrtcAgent(RawAgentOptions options);
    ~RawWebrtcAgent();

    // Answers the offer; the answer carries the gathered candidates. Never on a webrtcbin thread.
    std::string Answer(const std::string& offer);

    std::vector<Message> Messages() const;
    std::int64_t ReceivedBytes() const { return receivedBytes_.load(); }
    std::map<std::string, ChannelInfo> Channels() const;
    bool Send(const std::string& label, const std::string& bytes);
    // The slices sent per RTP timestamp, for each payload type.
    std::map<std::uint32_t, std::string> SentSlices(int payloadType) const;
    // RTP timestamps received, for each payload type.
    std::vector<std::uint32_t> ReceivedTimestamps(int payloadType) const;
    int KeyFrameRequests(int payloadType) const;
    int RetransmissionRequests() const;
    // NACK feedback packets received, whether or not they could be answered.
    int NackFeedback() const { return nacks_.load(); }
    std::string ConnectionState() const;
    // Asks the console for a key frame of the track it sends on that payload type.
    bool RequestKeyFrame(int payloadType);
    // One RTP packet of the test's own making on the rtpPayloadType track (the sequence numbers follow on).
    bool SendRtp(std::uint32_t timestamp, bool marker, const std::string& payload);

    // The slice NAL units (types 1 and 5) of an Annex-B access unit, start codes removed, in order.
    static std::string Slices(const std::uint8_t* data, std::size_t size);

private:
    void AddVideoSender(int payloadType);
    void AddSoundSender(int payloadType);
    void AddRtpSender(int payloadType);
    void CountKeyFrameRequests(GstPad* pad, int payloadType);
    static void OnDataChannel(GstElement*, GObject* channel, gpointer self);
    static void OnPadAdded(GstElement*, GstPad* pad, gpointer self);
    static void OnMessageData(GObject* channel, GBytes* bytes, gpointer self);
    static void OnMessageString(GObject* channel, const gchar* text, gpointer self);
    void Record(GObject* channel, std::string data, bool text);

    RawAgentOptions options_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    mutable std::mutex mutex_;
    std::atomic<std::int64_t> receivedBytes_{0};
    std::atomic<int> nacks_{0};
    std::condition_variable gathered_;
    std::vector<Message> messages_;
    std::map<std::string, ChannelInfo> channelInfo_;
    std::map<std::string, GObject*> channels_;
    std::map<int, std::map<std::uint32_t, std::string>> sent_;
    std::map<int, std::string> pendingUnit_;
    std::map<int, std::vector<std::uint32_t>> received_;
    std::map<int, int> keyFrameRequests_;
    std::map<int, int> packetCount_;
    std::map<int, GstPad*> receivingPads_;
    std::vector<std::unique_ptr<std::pair<RawWebrtcAgent*, int>>> contexts_;
    GstElement* rtpSource_ = nullptr;
    std::uint16_t rtpSequence_ = 0;
};

} // namespace Kestova::Testing::Rtc
