#pragma once

// Screenshots of the remote desktop: the shown screens composed at their places in the remote desktop, and
// the name the file is offered under.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace Tarnivex::Session {

struct CapturedScreen {
    // Position of the screen in the remote desktop.
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Rows top first, Width × 4 bytes each.
    QByteArray Bgra;

    bool operator==(const CapturedScreen&) const = default;
    QString ToString() const;
};

class ScreenCapture {
public:
    // Several screens go onto one black canvas that spans them, later screens over earlier ones; the result
    // is placed at (0, 0). None when that canvas would hold more than as many of the largest pictures
    // the console shows as there are screens (at most four), or more than four times the pixels of the
    // screens themselves (screens placed far apart). An empty list is a Core::ArgumentError
    // "Aucun écran à capturer." ("screens"); a screen whose bytes do not match its size one naming
    // "screens" too.
    static std::optional<CapturedScreen> Compose(std::span<const CapturedScreen> screens);
    // "Screenshot PC01 2026-03-04 05-06-07.png": the computer name without the characters a file name
    // cannot hold, and the local time.
    static QString FileName(const QString& computerName, const QDateTime& localTime);
};

} // namespace Tarnivex::Session
