#pragma once

// The remote pointer: its position ("pos" on "pointer-motion"), its image ("shape" on "pointer-shape")
// and the console's request for the current image ("refresh").

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace Tarnivex::Contracts::Screen {

class AgentMessage;

struct PointerPosition {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t ScreenWidth = 1;
    std::int32_t ScreenHeight = 1;
    bool Visible = false;
    std::int64_t Sequence = 0;
    std::int32_t Screen = 0;

    bool operator==(const PointerPosition&) const = default;
    QString ToString() const;
};

// Rows from the top, 4 bytes per pixel (blue, green, red, alpha, not premultiplied), no padding.
struct PointerShape {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t HotX = 0;
    std::int32_t HotY = 0;
    QByteArray Bgra;

    // The image compares as the same array: equal shapes share their pixels.
    bool operator==(const PointerShape& other) const
    {
        return Width == other.Width && Height == other.Height && HotX == other.HotX && HotY == other.HotY &&
               Bgra.isSharedWith(other.Bgra);
    }
    QString ToString() const;
};

struct PointerProtocol {
    static constexpr std::int32_t MaxShapeSide = 128;

    static bool IsValidSize(std::int32_t width, std::int32_t height);
    static bool TryParsePosition(QByteArrayView bytes, PointerPosition& position);
    static bool TryParsePosition(const AgentMessage& message, PointerPosition& position);
    // The image is Base64 of zlib data that must inflate to exactly width × height × 4 bytes.
    static bool TryParseShape(QByteArrayView bytes, PointerShape& shape);
    static bool TryParseShape(const AgentMessage& message, PointerShape& shape);
    // {"v":1,"t":"refresh"}: asks the agent for the current shape.
    static const QString& RefreshMessage();
};

} // namespace Tarnivex::Contracts::Screen
