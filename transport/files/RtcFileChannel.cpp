/*
 * Passes the engine's outgoing messages to one peer under the files label, and hooks the engine up
 * to what that peer receives there.
 */
#include "RtcFileChannel.h"

#include "FileTransferEngine.h"

namespace Tarnivex::Transport::Files {

RtcFileChannel::RtcFileChannel(std::shared_ptr<RtcPeer> peer) : peer_(std::move(peer)) {}

bool RtcFileChannel::TrySend(const QByteArray& message)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.constData());
    return peer_ && peer_->SendBinary(Label, std::span<const std::uint8_t>(
                                                 bytes, static_cast<std::size_t>(message.size())));
}

std::uint64_t RtcFileChannel::BufferedAmount() const
{
    // A negative count becomes 0; cast directly, -1 would turn into a huge unsigned amount.
    return peer_ ? static_cast<std::uint64_t>(std::max(0, peer_->BufferedAmount(Label))) : 0;
}

std::shared_ptr<FileTransferEngine> RtcFileChannel::CreateEngine(const std::shared_ptr<RtcPeer>& peer)
{
    auto engine = FileTransferEngine::Create(std::make_shared<RtcFileChannel>(peer));
    // The channel given to the engine shares ownership of the peer, so a strong capture here could
    // keep both alive forever.
    peer->RouteChannel(Label,
                       [target = std::weak_ptr<FileTransferEngine>(engine)](const QByteArray& message) {
                           if (const auto e = target.lock())
                               e->OnMessage(message);
                       });
    return engine;
}

} // namespace Tarnivex::Transport::Files
