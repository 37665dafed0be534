#pragma once

#include "IFileChannel.h"
#include "transport/rtc/RtcPeer.h"

#include <QString>

#include <memory>

namespace Tarnivex::Transport::Files {

// The "files" channel of a peer as the transfer engine's outgoing path; CreateEngine also routes the
// channel's incoming messages straight into the engine, so that they never leave transport.
class RtcFileChannel final : public IFileChannel {
public:
    static inline const QString Label = QStringLiteral("files");

    explicit RtcFileChannel(std::shared_ptr<RtcPeer> peer);
    // False when the peer is disposed, has no open "files" channel, or refused the message.
    bool TrySend(const QByteArray& message) override;
    std::uint64_t BufferedAmount() const override;

    // The engine of the peer's "files" channel: it sends on the channel, and every message the peer receives
    // there goes into it on the binding's loop while it lives (the peer holds it weakly), instead of being
    // raised as the peer's MessageReceived. Before the offer.
    static std::shared_ptr<class FileTransferEngine> CreateEngine(const std::shared_ptr<RtcPeer>& peer);

private:
    std::shared_ptr<RtcPeer> peer_;
};

} // namespace Tarnivex::Transport::Files
