#pragma once

#include "AwaitTask.h"
#include "RawWebrtcAgent.h"

#include "transport/rtc/RtcPeer.h"
#include "transport/rtc/TrackSetup.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace Kestova::Testing::Rtc {

// Generous limits: CI runs on a busy machine.
inline constexpr auto ConnectLimit = std::chrono::seconds(30);

inline std::string ToStd(const QString& text)
{
    return text.toStdString();
}

// Collects a peer's messages and states, as the session's handlers would: copy and queue.
struct PeerLog {
    mutable std::mutex mutex;
    std::vector<Tarnivex::Transport::DataChannelMessage> messages;
    std::vector<Tarnivex::Transport::PeerState> states;
    std::vector<Tarnivex::Core::Subscription> subscriptions;

    void Attach(Tarnivex::Transport::RtcPeer& peer)
    {
        subscriptions.push_back(peer.MessageReceived.Subscribe([this](auto&, const auto& m) {
            std::lock_guard lock(mutex);
            messages.push_back(m);
        }));
        subscriptions.push_back(peer.StateChanged.Subscribe([this](auto&, auto s) {
            std::lock_guard lock(mutex);
            states.push_back(s);
        }));
    }
    bool Saw(Tarnivex::Transport::PeerState state) const
    {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    std::vector<QByteArray> On(const QString& label) const
    {
        std::lock_guard lock(mutex);
        std::vector<QByteArray> out;
        for (const auto& m : messages)
            if (m.Label == label)
                out.push_back(m.Data);
        return out;
    }
};

// The base peer with one screen track and the "files" channel (webrtcbin 1.22 reports candidates only for
// connections that carry media), so that what the base reads from the engine can be looked at.
class PathPeer final : public Tarnivex::Transport::RtcPeer {
public:
    explicit PathPeer(const QStringList& iceServers = {})
        : RtcPeer(iceServers, true, Tarnivex::Core::TimeSource::System())
    {
        namespace Native = Tarnivex::Transport::Native;
        Tarnivex::Transport::AddTrack(Connection(), {Native::RtcDirection::RecvOnly,
                                                     Native::RtcCodec::H264,
                                                     96,
                                                     QStringLiteral("video"),
                                                     QStringLiteral("video"),
                                                     {},
                                                     Tarnivex::Transport::H264Profile});
        Track(Tarnivex::Transport::CreateDataChannel(Connection(), "files", false));
    }
    ~PathPeer() override { Dispose(); }
    using RtcPeer::ApplyAnswerAsync;
    using RtcPeer::CreateOfferAsync;
    using RtcPeer::ReadSelectedPair;
};

// The port of an SDP candidate line: "a=candidate:<f> <c> <proto> <prio> <address> <port> typ <type>".
inline int PortOf(const QString& candidate)
{
    const auto parts = candidate.split(QLatin1Char(' '));
    return parts.size() > 5 ? parts[5].toInt() : -1;
}

// Offers, lets the agent answer and applies the answer.
template <typename Peer> void Connect(Peer& peer, RawWebrtcAgent& agent)
{
    const QString offer = Await(peer.CreateOfferAsync(std::stop_token{}));
    const std::string answer = agent.Answer(ToStd(offer));
    if (qEnvironmentVariableIsSet("RTC_DEBUG_SDP"))
        std::fprintf(stderr, "%s\n----\n%s\n", ToStd(offer).c_str(), answer.c_str());
    Await(peer.ApplyAnswerAsync(QString::fromStdString(answer)));
}

// Waits until a message on `label` comes back from the echoing agent: the channel is open both ways.
inline bool WaitOpen(Tarnivex::Transport::RtcPeer& peer, PeerLog& log, const QString& label)
{
    const std::string probe = "open?" + ToStd(label);
    auto echoed = [&] {
        for (const auto& data : log.On(label))
            if (data.toStdString() == probe)
                return true;
        return false;
    };
    return WaitUntil(
        [&] {
            if (echoed())
                return true;
            peer.SendOnChannel(label, QString::fromStdString(probe));
            return WaitUntil(echoed, std::chrono::milliseconds(300));
        },
        ConnectLimit);
}

} // namespace Kestova::Testing::Rtc
