#pragma once

// The recorder's bytes of one part between its MP4 writer and its upload: written by the recording loop,
// peeked and dropped by the upload as the server takes them.

#include "media/recording/OutputStream.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace Tarnivex::Session {

class PendingBytes {
public:
    // Keeps a copy; an empty write is ignored.
    void Append(std::span<const std::uint8_t> bytes);
    // The bytes not yet consumed.
    std::int64_t Count() const;
    // A copy of the first min(Count, max) unconsumed bytes.
    QByteArray Peek(std::int64_t max) const;
    // Consumes min(n, Count) bytes from the front.
    void Drop(std::int64_t n);
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<QByteArray> chunks_;
    qsizetype consumed_ = 0; // of the first chunk
    std::int64_t count_ = 0;
};

// The writer's output: every write lands in the pending bytes, then wakes the upload.
class PendingStream final : public Media::OutputStream {
public:
    PendingStream(PendingBytes& pending, std::function<void()> onWrite);

    void Write(std::span<const std::uint8_t> bytes) override;

private:
    PendingBytes& pending_;
    std::function<void()> onWrite_;
};

} // namespace Tarnivex::Session
