/*
 * Copies image chunks into one buffer of the full size and hands the image out when the last has
 * arrived. The counter of chunks received is also the next index expected, so a gap or a repeat
 * ends the image. Digest and PNG limits can be checked only on the whole image, after the state
 * has been reset.
 */
#include "protocols/ClipboardImageAssembler.h"

#include <cstring>

namespace Tarnivex::Contracts::Screen {
namespace {

// What the parser guarantees; checked again so that a chunk made by hand cannot write outside the image.
bool IsConsistent(const ClipboardImageChunk& chunk)
{
    constexpr qsizetype chunkBytes = ClipboardImageProtocol::ChunkBytes;
    if (chunk.Size < 1 || chunk.Size > ClipboardImageProtocol::MaxImageBytes || chunk.Index < 0 ||
        chunk.Index >= chunk.Count || chunk.Count != (chunk.Size + chunkBytes - 1) / chunkBytes) {
        return false;
    }
    const qsizetype offset = static_cast<qsizetype>(chunk.Index) * chunkBytes;
    // Every chunk but the last must be full; the last carries exactly what remains.
    const qsizetype expected = chunk.Index < chunk.Count - 1 ? chunkBytes : chunk.Size - offset;
    return chunk.Data.size() == expected;
}

} // namespace

void ClipboardImageAssembler::Abandon()
{
    buffer_.reset();
    id_ = QUuid();
    received_ = 0;
}

std::optional<QByteArray> ClipboardImageAssembler::Add(const ClipboardImageChunk& chunk)
{
    if (!IsConsistent(chunk)) {
        Abandon();
        return std::nullopt;
    }
    if (chunk.Index == 0) {
        // An unfinished image is dropped here. The bytes may start uninitialised because chunks of
        // exact length, taken in order, overwrite all of them before the image is given out.
        buffer_ = QByteArray(chunk.Size, Qt::Uninitialized);
        id_ = chunk.Id;
        received_ = 0;
    }
    if (!buffer_ || chunk.Id != id_ || chunk.Index != received_ || chunk.Size != buffer_->size()) {
        Abandon();
        return std::nullopt;
    }
    std::memcpy(buffer_->data() + static_cast<qsizetype>(chunk.Index) * ClipboardImageProtocol::ChunkBytes,
                chunk.Data.constData(), static_cast<std::size_t>(chunk.Data.size()));
    ++received_;
    if (received_ < chunk.Count) {
        return std::nullopt;
    }
    // Moved out first, because Abandon destroys the buffer.
    QByteArray png = std::move(*buffer_);
    Abandon();
    if (ClipboardImageProtocol::Hash(png) != chunk.Hash || !ClipboardImageProtocol::IsShareable(png)) {
        return std::nullopt;
    }
    return png;
}

} // namespace Tarnivex::Contracts::Screen
