#pragma once

#include <QByteArray>

#include <cstdint>

namespace Tarnivex::Transport::Files {

// The outgoing side of a "files" data channel as the transfer engine needs it. Received messages are fed
// into the engine by the channel's owner (FileTransferEngine::OnMessage).
class IFileChannel {
public:
    virtual ~IFileChannel() = default;
    // True when the binary message was handed to the transport; false when the channel is not open, is
    // gone, or refused the message. Called from any thread.
    virtual bool TrySend(const QByteArray& message) = 0;
    // Bytes handed over but not yet sent; 0 when the channel is gone.
    virtual std::uint64_t BufferedAmount() const = 0;
};

} // namespace Tarnivex::Transport::Files
