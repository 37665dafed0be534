#pragma once

#include "IFileChannel.h"
#include "transport/rtc/RtcPeer.h"

#include <QString>

#include <memory>

namespace Tarnivex::Transport::Files {

// The "files" channel of a peer as the transfer engine's outgoing path.
class RtcFileChannel final : public IFileChannel {
public:
    static inline const QString Label = QStringLiteral("files");

    explicit RtcFileChannel(std::shared_ptr<RtcPeer> peer);
    // False when the peer is disposed, has no open "files" channel, or refused the message.
    bool TrySend(const QByteArray& message) override;
    std::uint64_t BufferedAmount() const override;

    // Feeds every message the peer receives on "files" into the engine while the subscription lives.
    [[nodiscard]] static Core::Subscription Feed(RtcPeer& peer,
                                                 const std::shared_ptr<class FileTransferEngine>& engine);

private:
    std::shared_ptr<RtcPeer> peer_;
};

} // namespace Tarnivex::Transport::Files
