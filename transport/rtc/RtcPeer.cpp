#include "RtcPeer.h"

#include "Rtc.h"
#include "core/PostToMain.h"
#include "core/UnexpectedErrors.h"

#include <mutex>
#include <vector>

namespace Tarnivex::Transport {

using Native::Rtc;

namespace {

// The process-wide table of live peers: the engine sees only the handle value.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, RtcPeer*> peers;
    std::uintptr_t next = 1;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

void* AllocateHandle(RtcPeer* peer)
{
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    const auto value = table.next++;
    table.peers.emplace(value, peer);
    return reinterpret_cast<void*>(value);
}

void ReleaseHandle(void* handle)
{
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    table.peers.erase(reinterpret_cast<std::uintptr_t>(handle));
}

QString TextUpToNul(const std::vector<char>& buffer)
{
    return QString::fromUtf8(buffer.data(), static_cast<qsizetype>(qstrnlen(buffer.data(), buffer.size())));
}

} // namespace

RtcPeer* RtcPeer::Resolve(void* user)
{
    if (!user)
        return nullptr;
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.peers.find(reinterpret_cast<std::uintptr_t>(user));
    return it == table.peers.end() ? nullptr : it->second;
}

void RtcPeer::Guard(const std::function<void()>& action)
{
    if (!action)
        throw std::invalid_argument("action");
    try {
        action();
    } catch (...) {
        Core::UnexpectedErrors::ReportTask(std::current_exception());
    }
}

RtcPeer::RtcPeer(const QStringList& iceServers, bool negotiation, Core::TimeSource& time) : time_(time)
{
    selfHandle_ = AllocateHandle(this);
    try {
        std::vector<QByteArray> copies;
        copies.reserve(iceServers.size());
        for (const auto& url : iceServers)
            copies.push_back(url.toUtf8());
        std::vector<const char*> urls;
        for (const auto& copy : copies)
            urls.push_back(copy.constData());
        Rtc::Configuration config;
        config.iceServers = urls.data();
        config.iceServersCount = static_cast<int>(urls.size());
        config.iceTransportPolicy = 0;
        config.disableAutoNegotiation = negotiation;
        peerConnection_ = Rtc::Check(Rtc::rtcCreatePeerConnection(&config), "rtcCreatePeerConnection");
        Rtc::rtcSetUserPointer(peerConnection_, selfHandle_);
        Rtc::Check(Rtc::rtcSetStateChangeCallback(peerConnection_, &RtcPeer::OnState),
                   "rtcSetStateChangeCallback");
        Rtc::Check(Rtc::rtcSetGatheringStateChangeCallback(peerConnection_, &RtcPeer::OnGathering),
                   "rtcSetGatheringStateChangeCallback");
        Rtc::Check(Rtc::rtcSetDataChannelCallback(peerConnection_, &RtcPeer::OnDataChannel),
                   "rtcSetDataChannelCallback");
    } catch (...) {
        if (peerConnection_ >= 0)
            Rtc::rtcDeletePeerConnection(peerConnection_);
        ReleaseHandle(selfHandle_);
        throw;
    }
}

RtcPeer::~RtcPeer()
{
    Dispose();
}

void RtcPeer::Track(int channel)
{
    std::vector<char> buffer(64, '\0');
    Rtc::rtcGetDataChannelLabel(channel, buffer.data(), static_cast<int>(buffer.size()));
    const QString label = TextUpToNul(buffer);
    {
        std::unique_lock lock(channelsLock_);
        labelsByChannel_[channel] = label;
        channelsByLabel_[label] = channel;
    }
    Rtc::rtcSetUserPointer(channel, selfHandle_);
    Rtc::Check(Rtc::rtcSetMessageCallback(channel, &RtcPeer::OnMessage), "rtcSetMessageCallback");
    Rtc::Check(Rtc::rtcSetOpenCallback(channel, &RtcPeer::OnChannelOpen), "rtcSetOpenCallback");
}

void RtcPeer::OnState(int, int state, void* user)
{
    Guard([&] {
        auto* peer = From<RtcPeer>(user);
        if (peer && peer->StateChanged.HasSubscribers())
            peer->StateChanged.Raise(*peer, ToPeerState(state));
    });
}

void RtcPeer::OnGathering(int, int state, void* user)
{
    if (state != Rtc::GatheringComplete)
        return;
    Guard([&] {
        auto* peer = From<RtcPeer>(user);
        if (!peer)
            return;
        // The waiting code resumes on the main thread, never here on the engine's.
        auto latch = peer->gathered_;
        Core::PostToMain([latch] {
            if (!latch->IsSet())
                latch->Set();
        });
    });
}

void RtcPeer::OnDataChannel(int, int dc, void* user)
{
    Guard([&] {
        if (auto* peer = From<RtcPeer>(user))
            peer->Track(dc);
    });
}

void RtcPeer::OnMessage(int id, const char* message, int size, void* user)
{
    QByteArray payload;
    if (size < 0)
        payload = message ? QByteArray(message) : QByteArray();
    else if (size > 0 && message)
        payload = QByteArray(message, size);
    Guard([&] {
        auto* peer = From<RtcPeer>(user);
        const std::optional<QString> label = peer ? peer->LabelOf(id) : std::nullopt;
        if (!label)
            return;
        if (peer->MessageReceived.HasSubscribers())
            peer->MessageReceived.Raise(*peer, DataChannelMessage{*label, payload});
    });
}

void RtcPeer::OnChannelOpen(int id, void* user)
{
    Guard([&] {
        auto* peer = From<RtcPeer>(user);
        const std::optional<QString> label = peer ? peer->LabelOf(id) : std::nullopt;
        if (label && peer->ChannelOpened.HasSubscribers())
            peer->ChannelOpened.Raise(*peer, *label);
    });
}

QCoro::Task<QString> RtcPeer::LocalDescriptionAfterGatheringAsync(std::stop_token stop)
{
    auto latch = gathered_;
    // A time-out is not an error: the description then carries what was gathered so far.
    auto gathering = latch->WaitAsync(stop, &time_, GatheringLimit);
    co_await gathering;
    QString description = ReadLocalDescription();
    co_return description;
}

QString RtcPeer::ReadLocalDescription() const
{
    std::vector<char> buffer(65536, '\0');
    Rtc::Check(Rtc::rtcGetLocalDescription(peerConnection_, buffer.data(), static_cast<int>(buffer.size())),
               "rtcGetLocalDescription");
    return TextUpToNul(buffer);
}

std::pair<QString, QString> RtcPeer::ReadSelectedPair() const
{
    if (IsDisposed())
        return {};
    std::vector<char> local(512, '\0'), remote(512, '\0');
    if (Rtc::rtcGetSelectedCandidatePair(peerConnection_, local.data(), 512, remote.data(), 512) < 0)
        return {};
    return {TextUpToNul(local), TextUpToNul(remote)};
}

std::optional<QString> RtcPeer::LabelOf(int channel) const
{
    std::shared_lock lock(channelsLock_);
    auto it = labelsByChannel_.find(channel);
    if (it == labelsByChannel_.end())
        return std::nullopt;
    return it->second;
}

int RtcPeer::ChannelOf(const QString& label) const
{
    std::shared_lock lock(channelsLock_);
    auto it = channelsByLabel_.find(label);
    return it == channelsByLabel_.end() ? -1 : it->second;
}

bool RtcPeer::SendBytes(int channel, std::span<const std::uint8_t> bytes)
{
    if (!Rtc::rtcIsOpen(channel))
        return false;
    const auto* data = bytes.empty() ? nullptr : reinterpret_cast<const char*>(bytes.data());
    return Rtc::rtcSendMessage(channel, data, static_cast<int>(bytes.size())) >= 0;
}

bool RtcPeer::SendText(int channel, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return SendBytes(channel, {reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                               static_cast<std::size_t>(utf8.size())});
}

bool RtcPeer::SendOnChannel(const QString& label, const QString& text)
{
    if (IsDisposed())
        return false;
    const int channel = ChannelOf(label);
    return channel >= 0 && SendText(channel, text);
}

QCoro::Task<QString> RtcPeer::CreateOfferAsync(std::stop_token stop)
{
    auto set = Rtc::rtcSetLocalDescription(peerConnection_, "offer").WaitAsync(stop);
    Rtc::Check(co_await set, "rtcSetLocalDescription");
    auto description = LocalDescriptionAfterGatheringAsync(stop);
    QString offer = co_await description;
    co_return offer;
}

QCoro::Task<void> RtcPeer::ApplyAnswerAsync(const QString& sdp, std::stop_token stop)
{
    const QByteArray text = sdp.toUtf8();
    auto set = Rtc::rtcSetRemoteDescription(peerConnection_, text.constData(), "answer").WaitAsync(stop);
    Rtc::Check(co_await set, "rtcSetRemoteDescription");
}

bool RtcPeer::SendBinary(const QString& label, std::span<const std::uint8_t> bytes)
{
    if (IsDisposed())
        return false;
    const int channel = ChannelOf(label);
    return channel >= 0 && SendBytes(channel, bytes);
}

int RtcPeer::BufferedAmount(const QString& label) const
{
    if (IsDisposed())
        return 0;
    const int channel = ChannelOf(label);
    if (channel < 0)
        return 0;
    const int amount = Rtc::rtcGetBufferedAmount(channel);
    return amount < 0 ? 0 : amount;
}

bool RtcPeer::IsRelayed() const
{
    const auto [local, remote] = ReadSelectedPair();
    return local.contains(QStringLiteral("typ relay")) || remote.contains(QStringLiteral("typ relay"));
}

void RtcPeer::Dispose()
{
    if (disposed_.exchange(1) == 1)
        return;
    Rtc::rtcClosePeerConnection(peerConnection_);
    Rtc::rtcDeletePeerConnection(peerConnection_);
    ReleaseHandle(selfHandle_);
}

} // namespace Tarnivex::Transport
