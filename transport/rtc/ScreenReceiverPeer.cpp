#include "ScreenReceiverPeer.h"

#include "TrackSetup.h"

#include "protocols/PointerProtocol.h"
#include "protocols/ScreenLayoutProtocol.h"

namespace Tarnivex::Transport {

using Native::Rtc;

ScreenReceiverPeer::ScreenReceiverPeer(const QStringList& iceServers, Core::TimeSource& time)
    : RtcPeer(iceServers, true, time)
{
    try {
        for (int i = 0; i < MaxScreens; ++i) {
            TrackSpec description{Rtc::RecvOnly,
                                  Rtc::H264,
                                  96 + i,
                                  Contracts::Screen::ScreenLayoutProtocol::TrackMid(i),
                                  QStringLiteral("video"),
                                  QStringLiteral("screen%1").arg(i),
                                  H264Profile};
            videoTracks_[i] =
                AddReceivingTrack(Connection(), description, SelfHandle(), &ScreenReceiverPeer::OnFrame);
            screensByTrack_.emplace(videoTracks_[i], i);
        }
        soundTrack_ = AddReceivingTrack(Connection(),
                                        {Rtc::RecvOnly, Rtc::Opus, 111, QStringLiteral("audio"),
                                         QStringLiteral("audio"), QStringLiteral("sound"), OpusProfile},
                                        SelfHandle(), &ScreenReceiverPeer::OnFrame);
        reliableInput_ = CreateDataChannel(Connection(), "input-reliable", false);
        motionInput_ = CreateDataChannel(Connection(), "input-motion", true);
        Track(reliableInput_);
        Track(motionInput_);
        for (const auto& [label, motion] :
             {std::pair{"screen-feedback", false}, std::pair{"pointer-motion", true},
              std::pair{"pointer-shape", false}, std::pair{"files", false}, std::pair{"elevation", false}})
            Track(CreateDataChannel(Connection(), label, motion));
    } catch (...) {
        Dispose();
        throw;
    }
}

ScreenReceiverPeer::~ScreenReceiverPeer()
{
    Dispose(); // before the members the callbacks read go away
}

void ScreenReceiverPeer::OnFrame(int track, const char* data, int size, Rtc::FrameInfo* info, void* user)
{
    const QByteArray frame = size > 0 && data ? QByteArray(data, size) : QByteArray();
    const std::uint32_t timestamp = info ? info->timestamp : 0;
    const bool key = info && info->key;
    Guard([&] {
        auto* peer = From<ScreenReceiverPeer>(user);
        if (!peer)
            return;
        if (track == peer->soundTrack_) {
            if (peer->AudioReceived.HasSubscribers())
                peer->AudioReceived.Raise(*peer, ReceivedFrame{frame, timestamp, 0});
            return;
        }
        const auto screen = peer->screensByTrack_.find(track);
        if (screen == peer->screensByTrack_.end())
            return;
        peer->receivedBytes_.fetch_add(frame.size());
        peer->receivedFrames_.fetch_add(1);
        peer->FollowKeyFrameRequest(screen->second, key);
        if (peer->FrameReceived.HasSubscribers())
            peer->FrameReceived.Raise(*peer, ReceivedFrame{frame, timestamp, screen->second, key});
    });
}

bool ScreenReceiverPeer::Send(int channel, const QString& text)
{
    if (IsDisposed())
        return false;
    return SendText(channel, text);
}

int ScreenReceiverPeer::MotionBuffered() const
{
    if (IsDisposed())
        return 0;
    const int amount = Rtc::rtcGetBufferedAmount(motionInput_);
    return amount <= 0 ? 0 : amount;
}

void ScreenReceiverPeer::RequestKeyFrame(int screen)
{
    if (IsDisposed() || screen < 0 || screen >= MaxScreens)
        return;
    AskForKeyFrame(screen, Time().GetTimestamp());
}

void ScreenReceiverPeer::AskForKeyFrame(int screen, std::int64_t now)
{
    keyFrameAskedAt_[screen].store(now);
    Rtc::rtcRequestKeyframe(videoTracks_[screen]);
}

void ScreenReceiverPeer::FollowKeyFrameRequest(int screen, bool key)
{
    std::int64_t asked = keyFrameAskedAt_[screen].load();
    if (asked == NoRequest)
        return;
    if (key) {
        keyFrameAskedAt_[screen].compare_exchange_strong(asked, NoRequest); // unless asked again meanwhile
        return;
    }
    const std::int64_t now = Time().GetTimestamp();
    const auto repeat = Time().ToTimestampUnits(std::chrono::duration_cast<Core::Ticks>(KeyFrameRepeat));
    if (now - asked >= repeat && !IsDisposed())
        AskForKeyFrame(screen, now);
}

bool ScreenReceiverPeer::RequestPointerRefresh()
{
    return SendOnChannel(QStringLiteral("pointer-shape"),
                         Contracts::Screen::PointerProtocol::RefreshMessage());
}

} // namespace Tarnivex::Transport
