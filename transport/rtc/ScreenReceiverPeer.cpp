/*
 * Sets up the receiving side of a screen session and passes what arrives on to event subscribers.
 * Each video track's sink leads to OnFrame, which counts the unit, follows a waiting key-frame
 * request and raises FrameReceived. RequestKeyFrame and OnFrame meet in keyFrameAskedAt_, one
 * atomic slot per screen. Repeats are driven by arriving units, not by a timer, so a screen that
 * delivers nothing is not asked again from here.
 */
#include "ScreenReceiverPeer.h"

#include "RtcCounters.h"
#include "RtcDataChannel.h"
#include "RtcTrack.h"
#include "TrackSetup.h"

#include "protocols/PointerProtocol.h"
#include "protocols/ScreenLayoutProtocol.h"

namespace Tarnivex::Transport {

using Native::RtcCodec;
using Native::RtcDirection;
using Native::RtcFrameInfo;

ScreenReceiverPeer::ScreenReceiverPeer(const QStringList& iceServers, Core::TimeSource& time)
    : RtcPeer(iceServers, true, time)
{
    try {
        // Payload type, mid and track id all follow from i: screen 2 gets payload type 98 and the
        // track id screen2.
        for (int i = 0; i < MaxScreens; ++i) {
            TrackSpec description{RtcDirection::RecvOnly,
                                  RtcCodec::H264,
                                  96 + i,
                                  Contracts::Screen::ScreenLayoutProtocol::TrackMid(i),
                                  QStringLiteral("video"),
                                  QStringLiteral("screen%1").arg(i),
                                  H264Profile};
            videoTracks_[i] = AddTrack(Connection(), description);
            videoTracks_[i]->OnFrame(
                SinkOf(this, [i](ScreenReceiverPeer& peer, QByteArray&& frame, const RtcFrameInfo& info) {
                    peer.OnFrame(i, std::move(frame), info.timestamp, info.key);
                }));
        }
        soundTrack_ =
            AddTrack(Connection(), {RtcDirection::RecvOnly, RtcCodec::Opus, 111, QStringLiteral("audio"),
                                    QStringLiteral("audio"), QStringLiteral("sound"), OpusProfile});
        soundTrack_->OnFrame(
            SinkOf(this, [](ScreenReceiverPeer& peer, QByteArray&& frame, const RtcFrameInfo& info) {
                Native::RtcCounters::Count(&Native::RtcCounters::unitLocks); // the event's state, asked
                if (!peer.AudioReceived.HasSubscribers())
                    return;
                Native::RtcCounters::Count(&Native::RtcCounters::unitLocks); // and its handler list taken
                peer.AudioReceived.Raise(peer, ReceivedFrame{std::move(frame), info.timestamp, 0});
            }));
        // Only the two input channels are kept as members, for the accessors and MotionBuffered;
        // RequestPointerRefresh reaches its channel by label.
        reliableInput_ = CreateDataChannel(Connection(), "input-reliable", false);
        motionInput_ = CreateDataChannel(Connection(), "input-motion", true);
        Track(reliableInput_);
        Track(motionInput_);
        for (const auto& [label, motion] :
             {std::pair{"screen-feedback", false}, std::pair{"pointer-motion", true},
              std::pair{"pointer-shape", false}, std::pair{"files", false}, std::pair{"elevation", false}})
            Track(CreateDataChannel(Connection(), label, motion));
    } catch (...) {
        // ~ScreenReceiverPeer does not run when its constructor throws, so what was already set up
        // is disposed of here.
        Dispose();
        throw;
    }
}

ScreenReceiverPeer::~ScreenReceiverPeer()
{
    Dispose(); // before the members the callbacks read go away
}

// On the track's streaming thread; the unit is moved into the event's frame, never copied.
void ScreenReceiverPeer::OnFrame(int screen, QByteArray&& frame, std::uint32_t timestamp, bool key)
{
    // The totals and the key-frame follow-up come before the subscriber check: units nobody
    // listens to still count, and still settle or repeat a request.
    receivedBytes_.fetch_add(frame.size());
    receivedFrames_.fetch_add(1);
    FollowKeyFrameRequest(screen, key);
    Native::RtcCounters::Count(&Native::RtcCounters::unitLocks); // the event's state, asked
    if (!FrameReceived.HasSubscribers())
        return;
    Native::RtcCounters::Count(&Native::RtcCounters::unitLocks); // and its handler list taken
    FrameReceived.Raise(*this, ReceivedFrame{std::move(frame), timestamp, screen, key});
}

bool ScreenReceiverPeer::Send(const std::shared_ptr<Native::RtcDataChannel>& channel, const QString& text)
{
    if (IsDisposed())
        return false;
    return SendText(channel.get(), text);
}

int ScreenReceiverPeer::MotionBuffered() const
{
    // 0 also stands for a disposed peer or a missing channel, so it does not prove that the
    // channel can send.
    if (IsDisposed() || !motionInput_)
        return 0;
    const auto amount = motionInput_->BufferedAmount();
    // The amount is capped, not cut: 3,000,000,000 bytes read as 2,147,483,647 instead of a
    // negative number.
    return amount > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(amount);
}

void ScreenReceiverPeer::RequestKeyFrame(int screen)
{
    // The number indexes the arrays below, so anything outside 0 to 3 is ignored.
    if (IsDisposed() || screen < 0 || screen >= MaxScreens)
        return;
    AskForKeyFrame(screen, Time().GetTimestamp());
}

void ScreenReceiverPeer::AskForKeyFrame(int screen, std::int64_t now)
{
    // Stored before the track is asked, so that a key unit arriving at once finds the request and
    // clears it. The other way round, the unit could pass first and leave an answered request
    // waiting.
    keyFrameAskedAt_[screen].store(now);
    if (const auto& track = videoTracks_[screen])
        track->RequestKeyFrame();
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
    // The interval is converted to the clock's own units. A unit that is not key does nothing 499
    // ms after the last ask; at 500 ms it asks again, and the count restarts from there.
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
