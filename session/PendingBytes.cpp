/*
 * Queues written bytes as chunks until a reader has finished with them. Reading and consuming are
 * separate steps: Peek copies from the front and changes nothing, so the same bytes can be read
 * again until Drop removes them. Under the mutex, count_ equals the sizes of all chunks less
 * consumed_.
 */
#include "session/PendingBytes.h"

#include <algorithm>
#include <cstring>

namespace Tarnivex::Session {

void PendingBytes::Append(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) {
        return;
    }
    QByteArray copy(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    const std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(copy));
    count_ += static_cast<std::int64_t>(bytes.size());
}

std::int64_t PendingBytes::Count() const
{
    const std::lock_guard lock(mutex_);
    return count_;
}

QByteArray PendingBytes::Peek(std::int64_t max) const
{
    const std::lock_guard lock(mutex_);
    const std::int64_t length = std::clamp<std::int64_t>(max, 0, count_);
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    qsizetype filled = 0;
    // Only the first chunk can be partly consumed; later ones are read from their start.
    qsizetype offset = consumed_;
    for (const QByteArray& chunk : chunks_) {
        if (filled == out.size()) {
            break;
        }
        const qsizetype take = std::min(chunk.size() - offset, out.size() - filled);
        std::memcpy(out.data() + filled, chunk.constData() + offset, static_cast<std::size_t>(take));
        filled += take;
        offset = 0;
    }
    return out;
}

void PendingBytes::Drop(std::int64_t n)
{
    const std::lock_guard lock(mutex_);
    std::int64_t left = std::clamp<std::int64_t>(n, 0, count_);
    count_ -= left;
    while (left > 0) {
        const qsizetype available = chunks_.front().size() - consumed_;
        // An exact fit falls through to the removal, so consumed_ stays below the first chunk's
        // size. With chunks of 4 and 6 bytes, Drop(5) removes the first and leaves consumed_ at 1.
        if (left < available) {
            consumed_ += static_cast<qsizetype>(left);
            return;
        }
        left -= available;
        chunks_.pop_front();
        consumed_ = 0;
    }
}

void PendingBytes::Clear()
{
    const std::lock_guard lock(mutex_);
    chunks_.clear();
    consumed_ = 0;
    count_ = 0;
}

// Holds a reference, so the pending bytes must outlive the stream.
PendingStream::PendingStream(PendingBytes& pending, std::function<void()> onWrite)
    : pending_(pending), onWrite_(std::move(onWrite))
{
}

void PendingStream::Write(std::span<const std::uint8_t> bytes)
{
    // Append has released the mutex before the callback runs, so the callback sees the new bytes
    // and may itself peek or drop.
    pending_.Append(bytes);
    if (onWrite_) {
        onWrite_();
    }
}

} // namespace Tarnivex::Session
