// The console's own peers (transport/rtc) against an agent behind the local agent interface, the agent
// double or the aiortc agent: what the screen peer receives, counted with the test's own reading.
#pragma once

#include "AwaitTask.h"
#include "RawConsole.h"
#include "WaitUntil.h"

#include "transport/rtc/RtcLoop.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QCoreApplication>
#include <QString>

#include <array>
#include <mutex>
#include <vector>

namespace Kestova::Testing::AgentDouble {

// The binding starts GStreamer, so that its sctp plugin is the one loaded.
[[maybe_unused]] inline const bool BindingFirst = (Tarnivex::Transport::Native::RtcLoop::Instance(), true);

// Generous: CI runs on a busy machine.
inline constexpr auto ConnectLimit = std::chrono::seconds(45);

// Whether an Annex B access unit holds an IDR slice; the test's own reading, not the peer's.
inline bool IsKeyFrame(const QByteArray& unit)
{
    for (qsizetype i = 0; i + 4 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// Polls the condition while the Qt event loop runs; false when the limit passes first.
template <typename Condition> bool Eventually(Condition condition, std::chrono::seconds limit = ConnectLimit)
{
    return Kestova::Testing::WaitUntil(condition, limit);
}

struct Received {
    std::mutex Lock;
    std::array<int, Tarnivex::Transport::ScreenReceiverPeer::MaxScreens> Units{};
    std::array<int, Tarnivex::Transport::ScreenReceiverPeer::MaxScreens> KeyFrames{};
    int Sounds = 0;
    std::vector<Tarnivex::Transport::DataChannelMessage> Messages;
    std::vector<Tarnivex::Core::Subscription> Subscriptions;

    void Attach(Tarnivex::Transport::ScreenReceiverPeer& peer)
    {
        Subscriptions.push_back(peer.FrameReceived.Subscribe(
            [this](Tarnivex::Transport::RtcPeer&, const Tarnivex::Transport::ReceivedFrame& f) {
                const std::lock_guard lock(Lock);
                ++Units[f.Screen];
                if (IsKeyFrame(f.Data))
                    ++KeyFrames[f.Screen];
            }));
        Subscriptions.push_back(peer.AudioReceived.Subscribe(
            [this](Tarnivex::Transport::RtcPeer&, const Tarnivex::Transport::ReceivedFrame&) {
                const std::lock_guard lock(Lock);
                ++Sounds;
            }));
        Subscriptions.push_back(peer.MessageReceived.Subscribe(
            [this](Tarnivex::Transport::RtcPeer&, const Tarnivex::Transport::DataChannelMessage& m) {
                const std::lock_guard lock(Lock);
                Messages.push_back(m);
            }));
    }
    // Whether a message on that channel holds the text (call with Lock held, as Until does).
    bool Got(const QString& label, const QByteArray& part) const
    {
        for (const auto& m : Messages)
            if (m.Label == label && m.Data.contains(part))
                return true;
        return false;
    }
    template <typename Condition> bool Until(Condition condition, std::chrono::seconds limit = ConnectLimit);
};

template <typename Condition> bool Received::Until(Condition condition, std::chrono::seconds limit)
{
    return Eventually(
        [&] {
            const std::lock_guard lock(Lock);
            return condition();
        },
        limit);
}

// A screen peer and an agent started with these arguments (argv), linked through the agent's local
// interface.
struct ScreenLink {
    explicit ScreenLink(std::vector<std::string> agentArguments) : Agent(std::move(agentArguments))
    {
        Seen.Attach(Peer);
    }
    // Offers, lets the agent answer, applies the answer, then waits for `units` on screens 0 and 1.
    bool Connect(int units)
    {
        if (Agent.Port() <= 0)
            return false;
        const QString offer = Kestova::Testing::Await(Peer.CreateOfferAsync(std::stop_token{}));
        const auto [status, body] =
            Agent.Http("POST", "/screen", "{\"sdp\":" + JsonString(offer.toStdString()) + "}");
        if (status != 200)
            return false;
        Id = Member(body, "id");
        Kestova::Testing::Await(Peer.ApplyAnswerAsync(QString::fromStdString(Member(body, "sdp"))));
        return Seen.Until([&] { return Seen.Units[0] >= units && Seen.Units[1] >= units; });
    }

    AgentProcess Agent;
    // Before the peer: it goes after the peer, whose handlers write into it until the peer is gone.
    Received Seen;
    Tarnivex::Transport::ScreenReceiverPeer Peer{QStringList{}};
    std::string Id; // the agent's link
};

} // namespace Kestova::Testing::AgentDouble
