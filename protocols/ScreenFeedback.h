#pragma once

// The messages of the "screen-feedback" channel other than the layout and the resolutions: the viewing
// options, the reception report, the clock pings and their answers, the sending rate and the agent's
// refusal to share the screen.

#include "localization/CodedText.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Tarnivex::Contracts::Screen {

class AgentMessage;

// What the console received since its previous report.
struct ReceiverReport {
    std::int64_t ReceivedBitsPerSecond = 0;
    std::int32_t Frames = 0;
    std::int32_t Lost = 0;
    std::int32_t QueueDelayMilliseconds = 0;
    std::optional<std::int32_t> QueueDelayMedianMilliseconds;

    bool operator==(const ReceiverReport&) const = default;
    QString ToString() const;
};

// The agent's own account of what it sends; never negative.
struct SenderRate {
    std::int64_t BitsPerSecond = 0;
    std::int32_t FramesPerSecond = 0;

    bool operator==(const SenderRate&) const = default;
    QString ToString() const;
};

// One remote screen's clock and encoder figures in a "pong".
struct ScreenClock {
    std::int32_t Screen = 0;
    std::uint32_t RtpTimestamp = 0;
    double EncodeMedianMilliseconds = 0;
    double EncodeP95Milliseconds = 0;
    QString Encoder;

    bool operator==(const ScreenClock&) const = default;
    QString ToString() const;
};

// "audio": whether the technician wants the remote computer's sound.
struct AudioProtocol {
    static QString Format(bool on);
};

// "control": whether the technician controls the remote computer.
struct ControlProtocol {
    static QString Format(bool on);
};

// "background": whether the agent shows a plain black wallpaper while the screen is shown.
struct BackgroundProtocol {
    static QString Format(bool plain);
};

// "quality": 1 speed first, 2 quality first, anything else automatic.
struct QualityProtocol {
    static const char* Name(int mode);
    static QString Format(int mode);
};

struct ScreenFeedback {
    // "report": the reception report.
    static QString Format(const ReceiverReport& report);
    // "rate": bits per second (0 or below as 0) and frames per second (kept within 0 to 2^31 - 1).
    static bool TryParseRate(QByteArrayView bytes, SenderRate& rate);
    static bool TryParseRate(const AgentMessage& message, SenderRate& rate);
};

struct LatencyProtocol {
    static QString FormatPing(std::int32_t id);
    // "pong": the answered ping, the clocks of up to the first 4 screens, and the report interval the
    // agent asks for (absent unless a 32-bit integer).
    static bool TryParsePong(QByteArrayView bytes, std::int32_t& id, std::vector<ScreenClock>& clocks,
                             std::optional<std::int32_t>& reportInterval);
    static bool TryParsePong(const AgentMessage& message, std::int32_t& id, std::vector<ScreenClock>& clocks,
                             std::optional<std::int32_t>& reportInterval);
};

// "unavailable": the agent cannot share the screen; the reason under "code", "reason" and "args".
struct ScreenUnavailableProtocol {
    // On refusal the reason is the empty one (empty code and text).
    static bool TryParse(QByteArrayView bytes, Localization::CodedText& reason);
    static bool TryParse(const AgentMessage& message, Localization::CodedText& reason);
};

} // namespace Tarnivex::Contracts::Screen
