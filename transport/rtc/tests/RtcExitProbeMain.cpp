// A program that leaves while the binding is busy: it starts the binding and an offer, and returns from
// main at once, the peer connection never closed. Its exit code must be 0.
#include "RtcPeerConnection.h"

#include <QCoreApplication>

using Tarnivex::Transport::Native::RtcPeerConnection;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        // Left alive on purpose: its pipeline is still running when the process ends.
        static std::shared_ptr<RtcPeerConnection> pc =
            RtcPeerConnection::Create(Tarnivex::Transport::Native::RtcConfiguration{});
        pc->CreateDataChannel("files");
        [[maybe_unused]] auto offer =
            pc->SetLocalDescription(Tarnivex::Transport::Native::RtcDescriptionType::Offer);
    } catch (const std::exception&) {
        return 2;
    }
    return 0;
}
