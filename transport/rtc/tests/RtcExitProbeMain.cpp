// A program that leaves while the binding is busy: it starts the binding and an offer, and returns from
// main at once, the peer connection never deleted. Its exit code must be 0.
#include "Rtc.h"

#include <QCoreApplication>

using Tarnivex::Transport::Native::Rtc;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Rtc::Configuration config;
    const int pc = Rtc::rtcCreatePeerConnection(&config);
    if (pc < 0)
        return 2;
    Rtc::DataChannelInit init;
    if (Rtc::rtcCreateDataChannelEx(pc, "files", &init) < 0)
        return 3;
    [[maybe_unused]] auto offer = Rtc::rtcSetLocalDescription(pc, "offer");
    return 0;
}
