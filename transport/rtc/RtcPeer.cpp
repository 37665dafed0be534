/*
 * Wraps one binding connection for the main-thread code: the constructor hangs weak sinks on it,
 * and they turn binding callbacks into events, tracked channels and one gathering latch. An offer
 * sets the local description, waits on that latch and then reads the SDP back. Channels and routes
 * are kept by label under one shared lock, so sends can look a channel up from another thread
 * while the binding adds one. Dispose closes the connection before it lets the anchor go.
 */
#include "RtcPeer.h"

#include "RtcCounters.h"
#include "RtcDataChannel.h"
#include "RtcError.h"
#include "RtcPeerConnection.h"

#include "core/PostToMain.h"

#include <mutex>

namespace Tarnivex::Transport {

void RtcPeer::Guard(const std::function<void()>& action)
{
    // An empty action is the caller's mistake and throws out of here; only what the action itself
    // raises is reported.
    if (!action)
        throw std::invalid_argument("action");
    try {
        action();
    } catch (...) {
        Core::UnexpectedErrors::ReportTask(std::current_exception());
    }
}

// The anchor has an empty deleter: it only gives the sinks something to hold weakly and never
// frees the peer.
RtcPeer::RtcPeer(const QStringList& iceServers, bool, Core::TimeSource& time)
    : time_(time), anchor_(this, [](RtcPeer*) {})
{
    Native::RtcConfiguration config;
    for (const auto& url : iceServers)
        config.iceServers.push_back(url.toStdString());
    connection_ = Native::RtcPeerConnection::Create(config);
    connection_->OnStateChange(SinkOf(this, [](RtcPeer& peer, PeerState state) {
        if (peer.StateChanged.HasSubscribers())
            peer.StateChanged.Raise(peer, state);
    }));
    connection_->OnGatheringStateChange(SinkOf(this, [](RtcPeer& peer, Native::RtcGatheringState state) {
        if (state != Native::RtcGatheringState::Complete)
            return;
        // The waiting code resumes on the main thread, never here on the binding's.
        Core::PostToMain([latch = peer.gathered_] {
            // The latch is captured by shared pointer, so this task may outlive the peer. Testing
            // and setting both happen on the main thread, so a repeated Complete cannot set it
            // twice.
            if (!latch->IsSet())
                latch->Set();
        });
    }));
    connection_->OnDataChannel(
        SinkOf(this, [](RtcPeer& peer, const std::shared_ptr<Native::RtcDataChannel>& channel) {
            peer.Track(channel);
        }));
}

RtcPeer::~RtcPeer()
{
    Dispose();
}

void RtcPeer::Track(const std::shared_ptr<Native::RtcDataChannel>& channel)
{
    const QString label = QString::fromStdString(channel->Label());
    std::function<void(const QByteArray&)> route;
    {
        // The route is copied out under the lock and the channel is wired up after it is released.
        // A second channel with the same label replaces the first in the map.
        std::unique_lock lock(channelsLock_);
        channelsByLabel_[label] = channel;
        if (auto it = routes_.find(label); it != routes_.end())
            route = it->second;
    }
    ReadChannel(channel, label, std::move(route));
    channel->OnOpen(SinkOf(this, [label](RtcPeer& peer) {
        if (peer.ChannelOpened.HasSubscribers())
            peer.ChannelOpened.Raise(peer, label);
    }));
}

void RtcPeer::ReadChannel(const std::shared_ptr<Native::RtcDataChannel>& channel, const QString& label,
                          std::function<void(const QByteArray&)> route)
{
    // The message handler is chosen once, here: a routed channel never touches the event, an
    // unrouted one raises it with its label.
    if (route) {
        channel->OnMessage(
            SinkOf(this, [route = std::move(route)](RtcPeer&, QByteArray&& data, bool) { route(data); }));
        return;
    }
    channel->OnMessage(SinkOf(this, [label](RtcPeer& peer, QByteArray&& data, bool) {
        Native::RtcCounters::Count(&Native::RtcCounters::messageLocks); // the event's state, asked
        if (!peer.MessageReceived.HasSubscribers())
            return;
        Native::RtcCounters::Count(&Native::RtcCounters::messageLocks); // and its handler list taken
        peer.MessageReceived.Raise(peer, DataChannelMessage{label, std::move(data)});
    }));
}

void RtcPeer::RouteChannel(const QString& label, std::function<void(const QByteArray&)> sink)
{
    std::shared_ptr<Native::RtcDataChannel> channel;
    {
        std::unique_lock lock(channelsLock_);
        // The route is stored even when no channel has that label yet; Track picks it up when one
        // comes. An empty sink puts an existing channel back on MessageReceived.
        routes_[label] = sink;
        if (auto it = channelsByLabel_.find(label); it != channelsByLabel_.end())
            channel = it->second;
    }
    if (channel)
        ReadChannel(channel, label, std::move(sink));
}

QCoro::Task<QString> RtcPeer::LocalDescriptionAfterGatheringAsync(std::stop_token stop)
{
    // The coroutine keeps its own reference to the latch, but it reads the connection after the
    // wait, so the peer must outlive the task.
    auto latch = gathered_;
    // A time-out is not an error: the description then carries what was gathered so far.
    auto gathering = latch->WaitAsync(stop, &time_, GatheringLimit);
    co_await gathering;
    QString description = ReadLocalDescription();
    co_return description;
}

QString RtcPeer::ReadLocalDescription() const
{
    const auto description = connection_->LocalDescription();
    if (!description)
        throw Native::RtcError(Native::RtcError::Kind::Invalid, "WebRTC : aucune description locale.");
    return QString::fromStdString(*description);
}

std::pair<QString, QString> RtcPeer::ReadSelectedPair() const
{
    // Asking for the pair can block for the binding's promise limit, so this and IsRelayed must
    // stay off webrtcbin's threads.
    if (IsDisposed())
        return {};
    const auto pair = connection_->SelectedCandidatePair();
    if (!pair)
        return {};
    return {QString::fromStdString(pair->local), QString::fromStdString(pair->remote)};
}

std::shared_ptr<Native::RtcDataChannel> RtcPeer::ChannelOf(const QString& label) const
{
    std::shared_lock lock(channelsLock_);
    auto it = channelsByLabel_.find(label);
    return it == channelsByLabel_.end() ? nullptr : it->second;
}

bool RtcPeer::SendBytes(Native::RtcDataChannel* channel, std::span<const std::uint8_t> bytes)
{
    return channel && channel->IsOpen() && channel->Send(bytes);
}

bool RtcPeer::SendText(Native::RtcDataChannel* channel, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return SendBytes(channel, {reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                               static_cast<std::size_t>(utf8.size())});
}

bool RtcPeer::SendOnChannel(const QString& label, const QString& text)
{
    // The temporary shared pointer from ChannelOf lives to the end of this expression, which keeps
    // the raw channel pointer valid during the send.
    return !IsDisposed() && SendText(ChannelOf(label).get(), text);
}

QCoro::Task<QString> RtcPeer::CreateOfferAsync(std::stop_token stop)
{
    auto set = connection_->SetLocalDescription(Native::RtcDescriptionType::Offer).WaitAsync(stop);
    co_await set;
    auto description = LocalDescriptionAfterGatheringAsync(stop);
    QString offer = co_await description;
    co_return offer;
}

QCoro::Task<void> RtcPeer::ApplyAnswerAsync(const QString& sdp, std::stop_token stop)
{
    // The text is converted before the first co_await, so the reference to sdp is not used after a
    // suspension.
    auto set = connection_->SetRemoteDescription(sdp.toStdString(), Native::RtcDescriptionType::Answer)
                   .WaitAsync(stop);
    co_await set;
}

bool RtcPeer::SendBinary(const QString& label, std::span<const std::uint8_t> bytes)
{
    return !IsDisposed() && SendBytes(ChannelOf(label).get(), bytes);
}

int RtcPeer::BufferedAmount(const QString& label) const
{
    if (IsDisposed())
        return 0;
    const auto channel = ChannelOf(label);
    if (!channel)
        return 0;
    const auto amount = channel->BufferedAmount();
    // Clamped rather than wrapped: 3000000000 queued bytes come back as 2147483647, not as a
    // negative number.
    return amount > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(amount);
}

bool RtcPeer::IsRelayed() const
{
    const auto [local, remote] = ReadSelectedPair();
    return local.contains(QStringLiteral("typ relay")) || remote.contains(QStringLiteral("typ relay"));
}

void RtcPeer::Dispose()
{
    // Only the first caller closes; a later or concurrent one returns at once, without waiting for
    // that close to finish.
    if (disposed_.exchange(1) == 1)
        return;
    if (connection_)
        connection_->Close(); // no sink runs past this, and none is in flight on another thread
    anchor_.reset();
}

} // namespace Tarnivex::Transport
