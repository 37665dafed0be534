/*
 * Pins how a native return code becomes a value or an exception, and that calls on handles nothing
 * here created fail through their return value.
 */
#include "Rtc.h"

#include <gtest/gtest.h>

using Tarnivex::Transport::Native::InvalidOperationException;
using Tarnivex::Transport::Native::Rtc;

TEST(RtcCheck, ValuesPassAndNegativeCodesRaiseWithTheOperationAndTheCode)
{
    EXPECT_EQ(Rtc::Check(0, "rtcCreatePeerConnection"), 0);
    EXPECT_EQ(Rtc::Check(17, "rtcCreatePeerConnection"), 17);
    try {
        Rtc::Check(-4, "rtcGetLocalDescription");
        FAIL() << "no error";
    } catch (const InvalidOperationException& error) {
        // The whole text is compared, so rewording the message or losing the -4 fails here.
        EXPECT_STREQ(error.what(), "rtcGetLocalDescription a échoué (code libdatachannel -4).");
    }
}

TEST(RtcBinding, UnknownHandlesAreInvalidAndNeverCrash)
{
    // A real buffer with its true size leaves the handle as the only bad argument.
    char buffer[16];
    EXPECT_EQ(Rtc::rtcSendMessage(987654, "x", 1), Tarnivex::Transport::Native::RTC_ERR_INVALID);
    EXPECT_EQ(Rtc::rtcGetLocalDescription(987654, buffer, sizeof buffer),
              Tarnivex::Transport::Native::RTC_ERR_INVALID);
    EXPECT_FALSE(Rtc::rtcIsOpen(987654));
    // Zero would read as an empty queue, so failure has to be negative.
    EXPECT_LT(Rtc::rtcGetBufferedAmount(987654), 0);
}
