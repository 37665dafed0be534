// The binding's entry points on a real webrtcbin pipeline, without a remote side.
#include "Rtc.h"
#include "RtcLoop.h"

#include "AwaitTask.h"
#include "ChildProcess.h"
#include "core/Errors.h"

#include <future>

#include <gtest/gtest.h>

using Tarnivex::Core::InvalidOperationError;
using Tarnivex::Transport::Native::Rtc;

TEST(RtcBinding, DataChannelsCanBeCreatedRightAfterTheConnection)
{
    // webrtcbin refuses data channels in the NULL state: the binding brings the pipeline to READY at once.
    Rtc::Configuration config;
    const int pc = Rtc::Check(Rtc::rtcCreatePeerConnection(&config), "rtcCreatePeerConnection");
    Rtc::DataChannelInit init;
    EXPECT_GE(Rtc::rtcCreateDataChannelEx(pc, "files", &init), 0);
    Rtc::rtcClosePeerConnection(pc);
    Rtc::rtcDeletePeerConnection(pc);
}

TEST(RtcBinding, ALocalDescriptionLargerThanTheBufferIsAnError)
{
    Rtc::Configuration config;
    const int pc = Rtc::Check(Rtc::rtcCreatePeerConnection(&config), "rtcCreatePeerConnection");
    Rtc::DataChannelInit init;
    Rtc::Check(Rtc::rtcCreateDataChannelEx(pc, "files", &init), "rtcCreateDataChannelEx");
    Rtc::Check(Kestova::Testing::Await(Rtc::rtcSetLocalDescription(pc, "offer").WaitAsync()),
               "rtcSetLocalDescription");
    char small[64];
    EXPECT_EQ(Rtc::rtcGetLocalDescription(pc, small, sizeof small),
              Tarnivex::Transport::Native::RTC_ERR_TOO_SMALL);
    EXPECT_THROW(Rtc::Check(Rtc::rtcGetLocalDescription(pc, small, sizeof small), "rtcGetLocalDescription"),
                 InvalidOperationError);
    Rtc::rtcDeletePeerConnection(pc);
}

TEST(RtcBinding, TheDescriptionChangesRunOnTheBindingsLoopSoTheCallerNeverWaits)
{
    auto& loop = Tarnivex::Transport::Native::RtcLoop::Instance();
    Rtc::Configuration config;
    const int pc = Rtc::Check(Rtc::rtcCreatePeerConnection(&config), "rtcCreatePeerConnection");
    Rtc::DataChannelInit init;
    Rtc::Check(Rtc::rtcCreateDataChannelEx(pc, "files", &init), "rtcCreateDataChannelEx");

    // While the loop is held, the offer cannot be made: the call still returns.
    std::promise<void> release;
    auto released = release.get_future().share();
    loop.Post([released] { released.wait(); });
    auto offer = Rtc::rtcSetLocalDescription(pc, "offer");
    EXPECT_FALSE(offer.IsDone());
    release.set_value();
    EXPECT_EQ(Kestova::Testing::Await(offer.WaitAsync()), Tarnivex::Transport::Native::RTC_ERR_SUCCESS);

    // What the caller can refuse at once comes back done; a change whose connection went away meanwhile
    // ends with an error instead of waiting for its time limit.
    EXPECT_EQ(Kestova::Testing::Await(Rtc::rtcSetRemoteDescription(pc, "not sdp", "answer").WaitAsync()),
              Tarnivex::Transport::Native::RTC_ERR_INVALID);
    std::promise<void> again;
    auto heldAgain = again.get_future().share();
    loop.Post([heldAgain] { heldAgain.wait(); });
    auto second = Rtc::rtcSetLocalDescription(pc, "offer");
    Rtc::rtcDeletePeerConnection(pc);
    again.set_value();
    EXPECT_EQ(Kestova::Testing::Await(second.WaitAsync()), Tarnivex::Transport::Native::RTC_ERR_INVALID);
}

TEST(RtcBinding, AProgramThatLeavesDuringItsFirstOfferExitsCleanly)
{
    // The certificate is still being made and the offer is in flight when main returns; OpenSSL must not be
    // torn down under them.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Kestova::Testing::Execute(QStringLiteral(KESTOVA_RTC_EXIT_PROBE), {}), 0) << "run " << run;
}
