/*
 * Wraps one webrtcbin data channel for its connection. Sending runs on the caller's thread and
 * checks the connection, then the size, before the bytes reach webrtcbin. Incoming messages and
 * the open signal take the other direction: they are posted to the binding's loop, and the sinks
 * run there. The channel holds its connection weakly, so each use must lock it first and give up
 * when it is gone.
 */
#include "RtcLoop.h"
#include "RtcSignals.h"

#include "core/Trace.h"

#include <QString>

namespace Tarnivex::Transport::Native {

// Takes over the caller's reference to the channel: none is added here, and the destructor gives
// it back.
RtcDataChannel::RtcDataChannel(Private, std::weak_ptr<RtcPeerConnection> connection,
                               GstWebRTCDataChannel* channel)
    : connection_(std::move(connection)), channel_(channel)
{
    gchar* label = nullptr;
    g_object_get(channel_, "label", &label, nullptr);
    label_ = label ? label : "";
    g_free(label);
}

RtcDataChannel::~RtcDataChannel()
{
    if (channel_)
        g_object_unref(channel_);
}

void RtcSignals::ChannelMessage(const std::shared_ptr<RtcDataChannel>& channel, QByteArray&& payload,
                                bool text)
{
    RtcCounters::Count(&RtcCounters::messages);
    RtcCounters::Count(&RtcCounters::messageCopies); // out of webrtcbin's bytes, the only copy
    RtcCounters::Count(&RtcCounters::messageLocks);  // the loop's queue
    // Read before the call, because the capture below moves the payload out and arguments have no
    // fixed evaluation order.
    const auto size = static_cast<std::size_t>(payload.size());
    // The extra byte makes an empty message count as 1, since Post applies its queue limit only
    // above zero. Off the loop's thread, a full queue makes this call wait, then drop the message.
    RtcLoop::Instance().Post(
        [weak = std::weak_ptr<RtcDataChannel>(channel), payload = std::move(payload), text]() mutable {
            // The queued work keeps nothing alive; a message whose channel or connection has gone
            // by now is discarded.
            auto live = weak.lock();
            auto connection = live ? live->connection_.lock() : nullptr;
            if (!connection)
                return;
            RtcCounters::Count(&RtcCounters::messageLocks); // the connection's gate
            connection->Invoke([&] {
                if (live->onMessage_)
                    live->onMessage_(std::move(payload), text);
            });
        },
        size + 1);
}

void RtcSignals::ChannelOpen(const std::shared_ptr<RtcDataChannel>& channel)
{
    PostSink(std::weak_ptr<RtcDataChannel>(channel), &RtcDataChannel::onOpen_);
}

bool RtcDataChannel::IsOpen() const
{
    auto connection = connection_.lock();
    if (!connection || connection->IsClosed())
        return false;
    GstWebRTCDataChannelState state;
    g_object_get(channel_, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool RtcDataChannel::Send(std::span<const std::uint8_t> bytes)
{
    auto connection = connection_.lock();
    if (!connection || connection->IsClosed())
        return false;
    // webrtcbin reports an empty message as sent and then stalls the channel.
    if (bytes.empty()) {
        Core::Trace(QStringLiteral(
            "WebRTC : message vide refusé (un canal de données ne transporte pas de message de 0 octet)."));
        return false;
    }
    // The limit itself is allowed: at 65536, a message of 65536 bytes passes and one of 65537 is
    // refused.
    const std::int64_t limit = connection->SendLimit();
    if (static_cast<std::int64_t>(bytes.size()) > limit) {
        Core::Trace(
            QStringLiteral(
                "WebRTC : message de %1 octets refusé, le pair accepte au plus %2 octets par message.")
                .arg(bytes.size())
                .arg(limit));
        return false;
    }
    // Copies the bytes, so the caller may reuse its buffer on return.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    const gboolean sent = gst_webrtc_data_channel_send_data_full(channel_, data, &error);
    g_bytes_unref(data);
    if (!sent) {
        Core::Trace(QStringLiteral("WebRTC : l'envoi a échoué : %1")
                        .arg(QString::fromUtf8(error ? error->message : "?")));
        g_clear_error(&error);
        return false;
    }
    return true;
}

std::uint64_t RtcDataChannel::BufferedAmount() const
{
    guint64 amount = 0;
    g_object_get(channel_, "buffered-amount", &amount, nullptr);
    return amount;
}

} // namespace Tarnivex::Transport::Native
