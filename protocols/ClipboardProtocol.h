#pragma once

// The clipboard messages of the "input-reliable" channel, both directions: "clipboard" (text),
// "clipboard-image" (a PNG in chunks with its SHA-256) and "clipboard-files" (the identifiers of file
// offers whose files travel on the "files" channel).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Tarnivex::Contracts::Screen {

class AgentMessage;

struct ClipboardProtocol {
    static constexpr qsizetype MaxTextLength = 50000;
    static constexpr std::size_t MaxMessageBytes = 200000;

    // False for an empty text, one above 50,000 characters, or a message above 200,000 bytes. Only
    // what JSON requires is escaped; every other character goes out as it is, in UTF-8.
    static bool TryFormat(const QString& text, QString& message);
    static bool TryParse(QByteArrayView bytes, QString& text);
    static bool TryParse(const AgentMessage& message, QString& text);
};

// One chunk of a clipboard image.
struct ClipboardImageChunk {
    QUuid Id;
    std::int32_t Index = 0;
    std::int32_t Count = 0;
    std::int32_t Size = 0;
    QString Hash;
    QByteArray Data;

    // The data compares as the same array.
    bool operator==(const ClipboardImageChunk& other) const
    {
        return Id == other.Id && Index == other.Index && Count == other.Count && Size == other.Size &&
               Hash == other.Hash && Data.isSharedWith(other.Data);
    }
    QString ToString() const;
};

struct ClipboardImageProtocol {
    static constexpr std::int32_t ChunkBytes = 98304;
    static constexpr std::int32_t MinImageBytes = 33;
    static constexpr std::int32_t MaxImageBytes = 8388608;
    static constexpr std::uint64_t MaxPixels = 40000000;
    static constexpr std::size_t MaxMessageBytes = 200000;

    // The chunk messages of a shareable image, in order, under a new random identifier; none for an
    // image that may not be sent.
    static std::optional<std::vector<QString>> Format(const QByteArray& png);
    // The same under the given identifier.
    static std::optional<std::vector<QString>> Format(const QByteArray& png, const QUuid& id);
    static bool TryParse(QByteArrayView bytes, ClipboardImageChunk& chunk);
    static bool TryParse(const AgentMessage& message, ClipboardImageChunk& chunk);
    // SHA-256 as 64 lower-case hexadecimal digits.
    static QString Hash(QByteArrayView png);
    // A PNG of 33 bytes to 8 MiB whose header announces at most 40,000,000 pixels, none of its sides 0.
    static bool IsShareable(QByteArrayView png);
};

struct ClipboardFilesProtocol {
    static constexpr std::size_t MaxIds = 20;
    static constexpr std::size_t MaxMessageBytes = 4096;

    // None for an empty list or one of more than 20 identifiers.
    static std::optional<QString> Format(std::span<const QUuid> ids);
    // 1 to 20 distinct identifiers, in message order.
    static bool TryParse(QByteArrayView bytes, std::vector<QUuid>& ids);
    static bool TryParse(const AgentMessage& message, std::vector<QUuid>& ids);
};

} // namespace Tarnivex::Contracts::Screen
