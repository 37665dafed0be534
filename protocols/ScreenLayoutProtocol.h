#pragma once

// The remote screens and the agent's capabilities ("layout"), the screens to stream ("show"), the
// screens' video track identifiers, and the resolution messages of the "screen-feedback" channel.

#include "localization/CodedText.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Tarnivex::Contracts::Screen {

class AgentMessage;

// One remote screen, in the remote desktop's coordinates.
struct ScreenInfo {
    std::int32_t Index = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 1;
    std::int32_t Height = 1;
    bool IsPrimary = false;

    // "Écran 1 (principal)", "Écran 3".
    QString Label() const;
    bool operator==(const ScreenInfo&) const = default;
    QString ToString() const;
};

struct ScreenSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    bool operator==(const ScreenSize&) const = default;
    // "1920 × 1080".
    QString ToString() const;
};

struct ScreenResolutions {
    std::int32_t Screen = 0;
    ScreenSize Current;
    std::optional<ScreenSize> Original;
    std::vector<ScreenSize> Modes;

    bool operator==(const ScreenResolutions&) const = default;
    QString ToString() const;
};

struct ResolutionResult {
    std::int32_t Screen = 0;
    std::optional<ScreenSize> Current;
    std::optional<Localization::CodedText> Error;

    bool operator==(const ResolutionResult&) const = default;
    QString ToString() const;
};

// What a "layout" announces. The defaults are the outputs of a refused layout.
struct ScreenLayout {
    std::vector<ScreenInfo> Screens; // ordered by Index
    bool Guide = false;
    bool ClipboardFiles = false;
    bool ClipboardImages = true;
    bool PlainBackground = false;
    bool Resolution = false;
    std::int32_t AnnotationLevel = 0;

    bool operator==(const ScreenLayout&) const = default;
};

struct ScreenLayoutProtocol {
    static bool TryParseLayout(QByteArrayView bytes, ScreenLayout& layout);
    static bool TryParseLayout(const AgentMessage& message, ScreenLayout& layout);
    // The distinct indexes in ascending order.
    static QString FormatShow(std::span<const std::int32_t> screens);
    // "video", "video1", "video2", "video3".
    static QString TrackMid(std::int32_t screen);
};

struct ResolutionProtocol {
    static bool TryParseResolutions(QByteArrayView bytes, ScreenResolutions& resolutions);
    static bool TryParseResolutions(const AgentMessage& message, ScreenResolutions& resolutions);
    // A size, or none to restore the screen's original resolution.
    static QString FormatRequest(std::int32_t screen, std::optional<ScreenSize> size);
    // "resolution-done" carries the new size, "resolution-failed" the reason.
    static bool TryParseResult(QByteArrayView bytes, ResolutionResult& result);
    static bool TryParseResult(const AgentMessage& message, ResolutionResult& result);
};

} // namespace Tarnivex::Contracts::Screen
