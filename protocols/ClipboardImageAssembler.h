#pragma once

// Rebuilds an incoming clipboard image from its chunks, which arrive in order on the reliable input
// channel. One assembler per session, called from one thread.

#include "protocols/ClipboardProtocol.h"

#include <QByteArray>
#include <QUuid>

#include <optional>

namespace Tarnivex::Contracts::Screen {

class ClipboardImageAssembler {
public:
    // The complete PNG when this chunk completes an image whose digest matches and that may be shared;
    // otherwise nothing. Chunk 0 starts a new image; a chunk out of order abandons the image.
    std::optional<QByteArray> Add(const ClipboardImageChunk& chunk);

private:
    void Abandon();

    std::optional<QByteArray> buffer_;
    QUuid id_;
    std::int32_t received_ = 0;
};

} // namespace Tarnivex::Contracts::Screen
