// The binding's entry points on a real webrtcbin pipeline, without a remote side.
#include "Rtc.h"

#include <gtest/gtest.h>

using Tarnivex::Transport::Native::InvalidOperationException;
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
    Rtc::Check(Rtc::rtcSetLocalDescription(pc, "offer"), "rtcSetLocalDescription");
    char small[64];
    EXPECT_EQ(Rtc::rtcGetLocalDescription(pc, small, sizeof small),
              Tarnivex::Transport::Native::RTC_ERR_TOO_SMALL);
    EXPECT_THROW(Rtc::Check(Rtc::rtcGetLocalDescription(pc, small, sizeof small), "rtcGetLocalDescription"),
                 InvalidOperationException);
    Rtc::rtcDeletePeerConnection(pc);
}
